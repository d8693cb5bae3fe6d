/*
 * Loads the Protect root element. TabUserDisp and TabGroupDisp children fill the two member
 * tables, which this root holds directly, while each PROFILES child becomes an owned CProfilesP
 * child. Other elements are ignored.
 */
#include "TabUserDisp.h"

#include "ConfigXml.h"
#include "ProfilesP.h"

// Both tables get this node as their root.
CTabUserDisp::CTabUserDisp() : m_userTab(this), m_groupTab(this) {}

CTabUserDisp::~CTabUserDisp() = default;

void CTabUserDisp::XMLLoadFile(const std::string& path) { LoadFileElement(path, "Protect"); }

void CTabUserDisp::XMLLoad(const XmlNode& node)
{
    RequireElement(node, "Protect");
    ForEachChildElement(node, [&](const XmlNode& c) {
        if (c.NameIs("TabUserDisp")) {
            m_userTab.XMLLoad(c);
        } else if (c.NameIs("TabGroupDisp")) {
            m_groupTab.XMLLoad(c);
        } else if (c.NameIs("PROFILES")) {
            auto profiles = std::make_unique<CProfilesP>(this);
            profiles->XMLLoad(c);
            m_vChild.push_back(std::move(profiles));
        }
    });
}
