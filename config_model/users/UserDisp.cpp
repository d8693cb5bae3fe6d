/*
 * Reads one User element into a console user, with its numeric access list and any PROFILES
 * children, and measures how long its chain of source users is.
 */
#include "UserDisp.h"

#include "ConfigXml.h"
#include "ProfilesP.h"
#include "UserDispTab.h"
#include "XmlAttrReader.h"

#include <unordered_set>

CUserDisp::CUserDisp(CUserDispTab* table) : Journal::UserA(table), m_pTable(table) {}

CUserDisp::~CUserDisp() = default;

void CUserDisp::XMLLoad(const XmlNode& node)
{
    RequireElement(node, "User");
    XmlAttrReader r(node, "User");
    r.Int("IdDB", m_nIdDB);
    r.Int("IdDBSrc", m_nIdDBSrc);
    r.Text("Name", m_strName);
    // PassWd is skipped: nothing uses it, and a password must not sit in memory in the clear.
    r.Text("Comment", m_strComment);
    r.Text("Profil", m_strProfil);
    // Token likewise.
    r.Int("TypCliGCM", m_nTypCliGCM);
    r.Int("Flags", m_nFlags);
    // Access is a comma list read into the array in order: "1,2" sets the first two entries and
    // leaves the rest as they were, and pieces past the twenty-third are ignored.
    if (auto access = node.Attribute("Access")) {
        std::string text = Trim(*access);
        std::string_view rest = text;
        for (size_t i = 0; i < m_nAccess.size(); ++i) {
            m_nAccess[i] = StrToLong32(rest);
            size_t comma = rest.find(',');
            if (comma == std::string_view::npos) break;
            rest.remove_prefix(comma + 1);
        }
    }
    ForEachChildElement(node, [&](const XmlNode& c) {
        if (!c.NameIs("PROFILES")) return;
        auto profiles = std::make_unique<CProfilesP>(this);
        profiles->XMLLoad(c);
        m_vChild.push_back(std::move(profiles));
    });
}

int32_t CUserDisp::GetSourceDepth() const
{
    std::unordered_set<const CUserDisp*> passed{this};
    int32_t depth = 0;
    // The passed set stops a cycle: for A→B→A starting at A, B counts 1 and A is already passed,
    // so the depth is 1.
    for (const CUserDisp* u = m_pSource; u && passed.insert(u).second; u = u->m_pSource) ++depth;
    return depth;
}
