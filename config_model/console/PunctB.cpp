/*
 * Loads a dispatcher place from a DISP element in two passes: first every STREET child with its
 * houses and lifts, then every GROUP child. This order lets each group reference be checked
 * against lifts already loaded. During the second pass, a temporary LoadIndex maps GUIDs to lifts
 * and to attached references. FindLiftByGuid and FindLiftRef use it while it exists and otherwise
 * walk the tree. The index lives only for one XMLLoad call and is dropped on every exit, a throw
 * included.
 */
#include "PunctB.h"

#include "ConfigXml.h"
#include "HomeB.h"
#include "LiftB.h"
#include "LiftInGroup.h"
#include "StreetB.h"
#include "XmlAttrReader.h"

#include <map>

namespace {
struct GuidOrder {
    bool operator()(const Guid& a, const Guid& b) const { return GuidLess(a, b); }
};
}  // namespace

struct CPunctB::LoadIndex {
    std::map<Guid, CLiftB*, GuidOrder> lifts;
    std::map<Guid, CLiftInGroup*, GuidOrder> refs;

    // In the order FindLiftRef searches: own references, then nested groups depth first.
    void AddRefs(const CGroupB& group)
    {
        // emplace keeps the first entry for a GUID, so the map agrees with the first match the
        // tree walk would return.
        for (const auto& r : group.m_vLift) refs.emplace(r->m_guid, r.get());
        for (const auto& g : group.m_vGroup) AddRefs(*g);
    }
};

// The embedded group has no parent but points to this place, so groups made under it can reach the
// place.
CPunctB::CPunctB(CNodeTreeB* root) : CNodeTreeB(root), m_groupRoot(nullptr, this) {}

CPunctB::~CPunctB() = default;

std::unique_ptr<CStreetB> CPunctB::NewStreet() { return std::make_unique<CStreetB>(this); }

std::unique_ptr<CGroupB> CPunctB::NewGroup() { return std::make_unique<CGroupB>(&m_groupRoot, this); }

void CPunctB::XMLLoad(const XmlNode& node)
{
    RequireElement(node, "DISP");
    XmlAttrReader r(node, "DISP");
    r.Text("Name", m_strName);
    r.Int("TestMoveLift", m_nTestMoveLift);
    r.Text("NameLock", m_strNameLock);
    r.Int("AskLift", m_nAskLift);
    r.Int("SpeakGDP", m_nSpeakGDP);
    r.Int("TypViewLift", m_nTypViewLift);
    r.Pair("SizeLiftGrp", m_nSizeLiftGrpW, m_nSizeLiftGrpH);
    r.Colour("FonGrp", m_clrFonGrp);
    r.Int("AvtoGGS", m_nAvtoGGS);
    r.Int("DisGrad", m_nDisGrad);

    // Every street, house and lift is loaded before the first group resolves its references.
    ChildNames names(*this);
    ForEachChildElement(node, [&](const XmlNode& c) {
        if (!c.NameIs("STREET")) return;
        std::unique_ptr<CNodeTreeB> street = NewStreet();
        street->XMLLoad(c);
        AttachNamedChild(*this, names, std::move(street), [](const CNodeB& s) { return s.m_strName + GetResString(42010); });
    });
    m_pLoadIndex = std::make_unique<LoadIndex>();
    for (const auto& street : m_vChild)
        for (const auto& home : street->m_vChild)
            for (const auto& lift : home->m_vChild) {
                // The cast takes every child of a house to be a lift, which is all that HomeB's
                // load attaches.
                auto* l = static_cast<CLiftB*>(lift.get());
                m_pLoadIndex->lifts.emplace(l->m_guid, l);
            }
    // References in groups already attached before this load are indexed as well.
    for (const auto& g : m_groupRoot.m_vGroup) m_pLoadIndex->AddRefs(*g);
    try {
        ForEachChildElement(node, [&](const XmlNode& c) {
            if (!c.NameIs("GROUP")) return;
            std::unique_ptr<CGroupB> group = NewGroup();
            group->XMLLoad(c);
            // A group's references enter the index only after its whole subtree has loaded, so
            // only later groups find them there.
            m_pLoadIndex->AddRefs(*group);
            m_groupRoot.m_vGroup.push_back(std::move(group));
        });
    } catch (...) {
        // The index is dropped before rethrowing, so searches after a failure walk the tree
        // instead.
        m_pLoadIndex.reset();
        throw;
    }
    m_pLoadIndex.reset();
    CNodeB::XMLLoad(node);
}

CLiftB* CPunctB::FindLiftByGuid(const Guid& guid) const
{
    if (m_pLoadIndex) {
        auto it = m_pLoadIndex->lifts.find(guid);
        return it == m_pLoadIndex->lifts.end() ? nullptr : it->second;
    }
    for (const auto& street : m_vChild)
        for (const auto& home : street->m_vChild)
            for (const auto& lift : home->m_vChild) {
                auto* l = static_cast<CLiftB*>(lift.get());
                if (l->m_guid == guid) return l;
            }
    return nullptr;
}

CLiftInGroup* CPunctB::FindLiftRef(const Guid& guid) const
{
    if (m_pLoadIndex) {
        auto it = m_pLoadIndex->refs.find(guid);
        return it == m_pLoadIndex->refs.end() ? nullptr : it->second;
    }
    for (const auto& g : m_groupRoot.m_vGroup)
        if (CLiftInGroup* ref = g->FindLiftRef(guid)) return ref;
    return nullptr;
}
