/*
 * Loads a PROFILES element: each PULT child becomes a root from the overridable NewRoot and is
 * loaded before it is appended, and then the base class reads the element itself.
 */
#include "ProfilesP.h"

#include "ConfigXml.h"
#include "RootP.h"

CProfilesP::~CProfilesP() = default;

std::unique_ptr<CRootP> CProfilesP::NewRoot() { return std::make_unique<CRootP>(this); }

void CProfilesP::XMLLoad(const XmlNode& node)
{
    RequireElement(node, "PROFILES");
    ForEachChildElement(node, [&](const XmlNode& c) {
        if (!c.NameIs("PULT")) return;
        std::unique_ptr<CRootP> root = NewRoot();
        root->XMLLoad(c);
        m_vChild.push_back(std::move(root));
    });
    CNodeB::XMLLoad(node);
}
