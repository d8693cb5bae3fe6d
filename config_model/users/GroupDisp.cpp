/*
 * Reads a console user group's attributes from a Group element; child elements are not read.
 */
#include "GroupDisp.h"

#include "ConfigXml.h"
#include "XmlAttrReader.h"

void CGroupDisp::XMLLoad(const XmlNode& node)
{
    RequireElement(node, "Group");
    XmlAttrReader r(node, "Group");
    r.Int("IdDB", m_nIdDB);
    r.Int("Number", m_nNumber);
    r.Text("Name", m_strName);
    r.Text("Comm", m_strComm);
    r.Int("Flags", m_nFlags);
}
