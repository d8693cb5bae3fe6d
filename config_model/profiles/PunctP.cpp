#include "PunctP.h"

#include "ConfigXml.h"
#include "GroupP.h"
#include "XmlAttrReader.h"

std::unique_ptr<CGroupB> CPunctP::NewGroup() { return std::make_unique<CGroupP>(&m_groupRoot, this); }

void CPunctP::XMLLoad(const XmlNode& node)
{
    // Both errors of its own name no element.
    RequireElement(node, "");
    XmlAttrReader(node, "").Int("IdPunct", m_nIdPunct);
    CPunctB::XMLLoad(node);
}
