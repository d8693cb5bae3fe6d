#include "NodeB.h"

#include "XmlAttrReader.h"

void CNodeB::XMLLoad(const XmlNode& node)
{
    // Its errors name no element.
    XmlAttrReader(node, "").Int("IdDB", m_nIdDB);
}
