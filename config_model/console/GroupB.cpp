/*
 * Loads a display group from a GROUP element: its attributes, its lift references and its nested
 * groups, each made through the virtual factories. A reference is checked against the place before
 * it is kept. If its GUID is already referenced in the place, or if a plain group finds no lift
 * with that GUID, the root is sent a load message and the reference is dropped. Once loading ends,
 * the references are sorted by GUID, which the binary search in FindLiftRef needs.
 */
#include "GroupB.h"

#include "ConfigXml.h"
#include "ErrorXML.h"
#include "LiftB.h"
#include "LiftInGroup.h"
#include "PunctB.h"
#include "Text.h"
#include "XmlAttrReader.h"

#include <algorithm>

CGroupB::CGroupB(CNodeTreeB* parent, CPunctB* punct) : CNodeTreeB(parent), m_pPunct(punct) {}

CGroupB::~CGroupB() = default;

std::unique_ptr<CGroupB> CGroupB::NewGroup() { return std::make_unique<CGroupB>(this, m_pPunct); }

std::unique_ptr<CLiftInGroup> CGroupB::NewLiftInGroup() { return std::make_unique<CLiftInGroup>(this); }

CNodeB* CGroupB::GetRootNode() const { return m_pPunct ? GetRoot(m_pPunct) : nullptr; }

CLiftInGroup* CGroupB::FindLiftRef(const Guid& guid) const
{
    // lower_bound is correct only while m_vLift is sorted by GUID, as XMLLoad leaves it. A miss
    // falls through to the nested groups.
    auto it = std::lower_bound(m_vLift.begin(), m_vLift.end(), guid,
                               [](const std::unique_ptr<CLiftInGroup>& r, const Guid& g) { return GuidLess(r->m_guid, g); });
    if (it != m_vLift.end() && (*it)->m_guid == guid) return it->get();
    for (const auto& g : m_vGroup)
        if (CLiftInGroup* ref = g->FindLiftRef(guid)) return ref;
    return nullptr;
}

namespace {
void SendGroupMessage(const CGroupB& group, int id, const Guid& guid, const std::string& groupName)
{
    // Nothing is sent when the group has no place or no root. The resource text is filled with the
    // GUID first, then the group name.
    if (auto* root = group.GetRootNode()) SendLoadMessage(root, FillText(GetResString(id), {GuidToText(guid), groupName}));
}
}  // namespace

void CGroupB::XMLLoad(const XmlNode& node)
{
    RequireElement(node, "GROUP");
    XmlAttrReader r(node, "GROUP");
    r.Text("Name", m_strName);
    r.Int("Number", m_nNumber);
    r.Rect("Rect", m_rect);
    r.Colour("Color", m_clrColor);
    r.Int("NoNewError", m_nNoNewError);
    r.Int("Trasparent", m_nTrasparent);
    r.Int("NoBorder", m_nNoBorder);

    ForEachChildElement(node, [&](const XmlNode& c) {
        if (c.NameIs("LIFT")) {
            std::unique_ptr<CLiftInGroup> ref = NewLiftInGroup();
            ref->XMLLoad(c);
            if (CLiftInGroup* earlier = m_pPunct ? m_pPunct->FindLiftRef(ref->m_guid) : nullptr) {
                // The message names the group that holds the earlier reference, or this group when
                // that reference has no parent.
                const std::string& holder = earlier->m_pParent ? earlier->m_pParent->m_strName : m_strName;
                SendGroupMessage(*this, 42005, ref->m_guid, holder);
                return;
            }
            // Only a node of type kNodeGroup resolves its lift. Any other type keeps m_pLift null.
            if (GetType() == kNodeGroup) {
                ref->m_pLift = m_pPunct ? m_pPunct->FindLiftByGuid(ref->m_guid) : nullptr;
                if (!ref->m_pLift) {
                    SendGroupMessage(*this, 42007, ref->m_guid, m_strName);
                    return;
                }
            }
            m_vLift.push_back(std::move(ref));
        } else if (c.NameIs("GROUP")) {
            std::unique_ptr<CGroupB> group = NewGroup();
            group->XMLLoad(c);
            m_vGroup.push_back(std::move(group));
        }
    });
    std::sort(m_vLift.begin(), m_vLift.end(),
              [](const auto& a, const auto& b) { return GuidLess(a->m_guid, b->m_guid); });
    CNodeB::XMLLoad(node);
}
