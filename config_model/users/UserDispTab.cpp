#include "UserDispTab.h"

#include "ConfigXml.h"
#include "UserDisp.h"

#include <algorithm>
#include <utility>

void CUserDispTab::XMLLoad(const XmlNode& node)
{
    m_element = node;
    RequireElement(node, "TabUserDisp");
    ForEachChildElement(node, [&](const XmlNode& c) {
        if (!c.NameIs("User")) return;
        auto user = std::make_unique<CUserDisp>(this);
        user->XMLLoad(c);
        m_vChild.push_back(std::move(user));
    });

    auto userAt = [&](size_t i) { return static_cast<CUserDisp*>(m_vChild[i].get()); };
    for (size_t i = 0; i < m_vChild.size(); ++i) {
        CUserDisp* u = userAt(i);
        if (u->m_nIdDBSrc == 0 || u->m_nIdDBSrc == u->m_nIdDB) continue;
        for (size_t j = 0; j < m_vChild.size(); ++j)
            if (userAt(j)->m_nIdDB == u->m_nIdDBSrc) {
                u->m_pSource = userAt(j);
                break;
            }
    }

    // Depths once, then a stable sort: terminates on cycles of source links.
    std::vector<std::pair<int32_t, std::unique_ptr<CNodeTreeB>>> ranked;
    ranked.reserve(m_vChild.size());
    for (size_t i = 0; i < m_vChild.size(); ++i) ranked.emplace_back(userAt(i)->GetSourceDepth(), nullptr);
    for (size_t i = 0; i < m_vChild.size(); ++i) ranked[i].second = std::move(m_vChild[i]);
    std::stable_sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (size_t i = 0; i < ranked.size(); ++i) m_vChild[i] = std::move(ranked[i].second);
}
