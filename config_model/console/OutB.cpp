/*
 * Loads an output from an Out element: its number, its short and long on and off texts, and its
 * Disabl and InsLog values.
 */
#include "OutB.h"

#include "ConfigXml.h"
#include "XmlAttrReader.h"

void COutB::XMLLoad(const XmlNode& node)
{
    RequireElement(node, "Out");
    XmlAttrReader r(node, "Out");
    r.Int("Number", m_nNumber);
    r.Text("ShortOn", m_strShortOn);
    r.Text("ShortOff", m_strShortOff);
    r.Text("LongOn", m_strLongOn);
    r.Text("LongOff", m_strLongOff);
    r.Int("Disabl", m_nDisabl);
    r.Int("InsLog", m_nInsLog);
    CNodeB::XMLLoad(node);
}
