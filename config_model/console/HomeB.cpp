/*
 * Loads a house from a HOME element: its name, then each LIFT child, made through NewLift, loaded
 * and attached by AttachNamedChild.
 */
#include "HomeB.h"

#include "ConfigXml.h"
#include "LiftB.h"
#include "XmlAttrReader.h"

CHomeB::~CHomeB() = default;

std::unique_ptr<CLiftB> CHomeB::NewLift() { return std::make_unique<CLiftB>(this); }

void CHomeB::XMLLoad(const XmlNode& node)
{
    RequireElement(node, "HOME");
    XmlAttrReader(node, "HOME").Text("Name", m_strName);
    // A house with no street uses an empty street name.
    const std::string& street = m_pParent ? m_pParent->m_strName : std::string();
    ChildNames names(*this);
    ForEachChildElement(node, [&](const XmlNode& c) {
        if (!c.NameIs("LIFT")) return;
        std::unique_ptr<CNodeTreeB> lift = NewLift();
        lift->XMLLoad(c);
        AttachNamedChild(*this, names, std::move(lift), [&](const CNodeB& l) {
            // The names are joined by commas, e.g. Main, 5 and A give "Main,5,A", followed by
            // resource text 42013.
            return street + "," + m_strName + "," + l.m_strName + GetResString(42013);
        });
    });
    CNodeB::XMLLoad(node);
}
