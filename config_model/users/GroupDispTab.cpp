/*
 * Loads a TabGroupDisp element: each Group child becomes an owned CGroupDisp child, in document
 * order, and other children are ignored.
 */
#include "GroupDispTab.h"

#include "ConfigXml.h"
#include "GroupDisp.h"

void CGroupDispTab::XMLLoad(const XmlNode& node)
{
    RequireElement(node, "TabGroupDisp");
    ForEachChildElement(node, [&](const XmlNode& c) {
        if (!c.NameIs("Group")) return;
        auto group = std::make_unique<CGroupDisp>(this);
        group->XMLLoad(c);
        m_vChild.push_back(std::move(group));
    });
}
