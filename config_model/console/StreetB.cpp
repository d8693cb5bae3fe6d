/*
 * Loads a street from a STREET element: its name and background colour, then each HOME child, made
 * through NewHome, loaded and attached by AttachNamedChild.
 */
#include "StreetB.h"

#include "ConfigXml.h"
#include "HomeB.h"
#include "XmlAttrReader.h"

CStreetB::~CStreetB() = default;

std::unique_ptr<CHomeB> CStreetB::NewHome() { return std::make_unique<CHomeB>(this); }

void CStreetB::XMLLoad(const XmlNode& node)
{
    RequireElement(node, "STREET");
    XmlAttrReader r(node, "STREET");
    r.Text("Name", m_strName);
    r.Colour("Fon", m_clrFon);
    ChildNames names(*this);
    ForEachChildElement(node, [&](const XmlNode& c) {
        if (!c.NameIs("HOME")) return;
        std::unique_ptr<CNodeTreeB> home = NewHome();
        home->XMLLoad(c);
        AttachNamedChild(*this, names, std::move(home),
                         [&](const CNodeB& h) { return m_strName + "," + h.m_strName + GetResString(42012); });
    });
    CNodeB::XMLLoad(node);
}
