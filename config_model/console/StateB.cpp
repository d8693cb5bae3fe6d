/*
 * Loads a signal state from a State element: its number, short name and log message, and its
 * InsLog, Pulsar, GroupSost and Disabl values.
 */
#include "StateB.h"

#include "ConfigXml.h"
#include "XmlAttrReader.h"

void CStateB::XMLLoad(const XmlNode& node)
{
    RequireElement(node, "State");
    XmlAttrReader r(node, "State");
    r.Int("Number", m_nNumber);
    r.Text("ShortName", m_strShortName);
    r.Text("MesForLog", m_strMesForLog);
    r.Int("InsLog", m_nInsLog);
    r.Int("Pulsar", m_nPulsar);
    r.Int("GroupSost", m_nGroupSost);
    r.Int("Disabl", m_nDisabl);
    CNodeB::XMLLoad(node);
}
