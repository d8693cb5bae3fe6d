#pragma once
#include "ConfigValues.h"
#include "Guid.h"
#include "NodeTreeB.h"

#include <memory>
#include <vector>

class CPunctB;
class CLiftInGroup;

// A display group of a place (element GROUP): nested groups and lift references, the
// references sorted by GUID once the group is loaded.
class CGroupB : public CNodeTreeB {
public:
    CGroupB(CNodeTreeB* parent, CPunctB* punct);
    ~CGroupB() override;

    int GetType() const override { return kNodeGroup; }
    void XMLLoad(const XmlNode& node) override;
    virtual std::unique_ptr<CGroupB> NewGroup();
    virtual std::unique_ptr<CLiftInGroup> NewLiftInGroup();

    // Binary search of the group's own references, then the nested groups depth first.
    CLiftInGroup* FindLiftRef(const Guid& guid) const;
    // The root of the group's place, or null without a place.
    CNodeB* GetRootNode() const;

    CPunctB* m_pPunct;
    std::vector<std::unique_ptr<CGroupB>> m_vGroup;
    std::vector<std::unique_ptr<CLiftInGroup>> m_vLift;
    int32_t m_nNumber = 0;
    ConfigRect m_rect;
    uint32_t m_clrColor = ConfigRgb(255, 251, 240);
    int32_t m_nNoNewError = 0;
    int32_t m_nTrasparent = 0;
    int32_t m_nNoBorder = 0;
};
