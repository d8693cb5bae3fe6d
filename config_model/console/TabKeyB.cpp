/*
 * Appends each Key child as a CKeyB in document order. Repeated numbers are kept, unlike in the
 * state and output tables.
 */
#include "TabKeyB.h"

#include "ConfigXml.h"

void CTabKeyB::XMLLoad(const XmlNode& node)
{
    RequireElement(node, "TabKey");
    ForEachChildElement(node, [&](const XmlNode& c) {
        if (!c.NameIs("Key")) return;
        auto item = std::make_unique<CKeyB>(this);
        item->XMLLoad(c);
        item->m_pParent = this;
        push_back(std::move(item));
    });
}
