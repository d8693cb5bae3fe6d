/*
 * Reads a Key element's level, prefix, number, owner and comment, then the base node attributes.
 */
#include "KeyB.h"

#include "ConfigXml.h"
#include "XmlAttrReader.h"

void CKeyB::XMLLoad(const XmlNode& node)
{
    RequireElement(node, "Key");
    XmlAttrReader r(node, "Key");
    r.Int("Level", m_nLevel);
    r.Int("Prefix", m_nPrefix);
    r.Int("Number", m_nNumber);
    r.Text("Owner", m_strOwner, false);
    r.Text("Comm", m_strComm, false);
    CNodeB::XMLLoad(node);
}
