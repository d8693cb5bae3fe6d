/*
 * Reads a group's reference to a lift: the lift's GUID and its point within the group.
 */
#include "LiftInGroup.h"

#include "ConfigXml.h"
#include "XmlAttrReader.h"

void CLiftInGroup::XMLLoad(const XmlNode& node)
{
    RequireElement(node, "LIFT");
    XmlAttrReader r(node, "LIFT");
    r.GuidValue("GUID", m_guid);
    r.Pair("Point", m_point.x, m_point.y);
    CNodeB::XMLLoad(node);
}
