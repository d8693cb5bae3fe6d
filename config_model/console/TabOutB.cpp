/*
 * Files each Out child under the number it holds after loading. A repeated number replaces the
 * earlier output, which is then freed.
 */
#include "TabOutB.h"

#include "ConfigXml.h"

void CTabOutB::XMLLoad(const XmlNode& node)
{
    RequireElement(node, "TabOut");
    ForEachChildElement(node, [&](const XmlNode& c) {
        if (!c.NameIs("Out")) return;
        auto item = std::make_unique<COutB>(0, this);
        item->XMLLoad(c);
        item->m_pParent = this;
        int32_t key = item->m_nNumber;
        (*this)[key] = std::move(item);
    });
}
