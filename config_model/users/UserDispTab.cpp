#include "UserDispTab.h"

#include "ConfigXml.h"
#include "UserDisp.h"

#include <algorithm>
#include <unordered_map>
#include <utility>

void CUserDispTab::XMLLoad(const XmlNode& node)
{
    RequireElement(node, "TabUserDisp");
    ForEachChildElement(node, [&](const XmlNode& c) {
        if (!c.NameIs("User")) return;
        auto user = std::make_unique<CUserDisp>(this);
        user->XMLLoad(c);
        m_vChild.push_back(std::move(user));
    });

    std::vector<CUserDisp*> users;
    users.reserve(m_vChild.size());
    for (const auto& c : m_vChild) users.push_back(static_cast<CUserDisp*>(c.get()));
    LinkSources(users);
    const std::vector<int32_t> depth = SourceDepths(users);

    std::vector<std::pair<int32_t, std::unique_ptr<CNodeTreeB>>> ranked;
    ranked.reserve(m_vChild.size());
    for (size_t i = 0; i < m_vChild.size(); ++i) ranked.emplace_back(depth[i], std::move(m_vChild[i]));
    std::stable_sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (size_t i = 0; i < ranked.size(); ++i) m_vChild[i] = std::move(ranked[i].second);
}

void CUserDispTab::LinkSources(const std::vector<CUserDisp*>& users)
{
    // The first user of an id answers for it.
    std::unordered_map<int32_t, CUserDisp*> byId;
    byId.reserve(users.size());
    for (CUserDisp* u : users) byId.try_emplace(u->m_nIdDB, u);
    for (CUserDisp* u : users) {
        if (u->m_nIdDBSrc == 0 || u->m_nIdDBSrc == u->m_nIdDB) continue;
        if (auto it = byId.find(u->m_nIdDBSrc); it != byId.end()) u->m_pSource = it->second;
    }
}

std::vector<int32_t> CUserDispTab::SourceDepths(const std::vector<CUserDisp*>& users)
{
    // Each depth once: a user's depth is one more than its source's, except on a cycle of
    // source links, where every member has the cycle's length less one (as GetSourceDepth
    // counts it). A user whose source lies outside the list counts its chain by itself.
    std::unordered_map<const CUserDisp*, size_t> index;
    index.reserve(users.size());
    for (size_t i = 0; i < users.size(); ++i) index.emplace(users[i], i);
    constexpr int32_t kUnknown = -1, kOnPath = -2;
    std::vector<int32_t> depth(users.size(), kUnknown);
    std::vector<size_t> path;
    for (size_t start = 0; start < users.size(); ++start) {
        path.clear();
        size_t i = start;
        int32_t base = 0;  // depth of the first user past the path
        for (;;) {
            if (depth[i] >= 0) {
                base = depth[i];
                break;
            }
            if (depth[i] == kOnPath) {
                // A cycle from i to the end of the path.
                size_t from = path.size();
                while (path[from - 1] != i) --from;
                --from;
                const int32_t len = static_cast<int32_t>(path.size() - from);
                for (size_t k = from; k < path.size(); ++k) depth[path[k]] = len - 1;
                path.resize(from);
                base = len - 1;
                break;
            }
            depth[i] = kOnPath;
            path.push_back(i);
            const CUserDisp* src = users[i]->m_pSource;
            if (!src) {
                base = -1;
                break;
            }
            auto it = index.find(src);
            if (it == index.end()) {
                base = src->GetSourceDepth();
                break;
            }
            i = it->second;
        }
        for (size_t k = path.size(); k-- > 0;) depth[path[k]] = ++base;
    }
    return depth;
}
