/*
 * Files each State child under the number it holds after loading. A repeated number replaces the
 * earlier state, which is then freed.
 */
#include "TabStateB.h"

#include "ConfigXml.h"

void CTabStateB::XMLLoad(const XmlNode& node)
{
    RequireElement(node, "TabState");
    ForEachChildElement(node, [&](const XmlNode& c) {
        if (!c.NameIs("State")) return;
        auto item = std::make_unique<CStateB>(0, this);
        item->XMLLoad(c);
        item->m_pParent = this;
        int32_t key = item->m_nNumber;
        (*this)[key] = std::move(item);
    });
}
