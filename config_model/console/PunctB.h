#pragma once
#include "ConfigValues.h"
#include "GroupB.h"
#include "NodeTreeB.h"

#include <memory>

class CRootB;
class CStreetB;
class CLiftB;
class CLiftInGroup;

// A dispatcher place (element DISP): its streets, and its display groups under an embedded
// group that is not part of the document.
class CPunctB : public CNodeTreeB {
public:
    explicit CPunctB(CNodeTreeB* root);
    ~CPunctB() override;

    int GetType() const override { return kNodePunct; }
    void XMLLoad(const XmlNode& node) override;
    virtual std::unique_ptr<CStreetB> NewStreet();
    virtual std::unique_ptr<CGroupB> NewGroup();

    // First lift of the place with the GUID, street by street, house by house; or null.
    CLiftB* FindLiftByGuid(const Guid& guid) const;
    // First lift reference with the GUID in the place's groups; or null.
    CLiftInGroup* FindLiftRef(const Guid& guid) const;

    int32_t m_nTestMoveLift = 0;
    std::string m_strNameLock;
    int32_t m_nAskLift = 0;
    int32_t m_nSpeakGDP = 1;
    int32_t m_nTypViewLift = 2;
    int32_t m_nSizeLiftGrpW = 32;
    int32_t m_nSizeLiftGrpH = 32;
    uint32_t m_clrFonGrp = ConfigRgb(255, 255, 255);
    int32_t m_nAvtoGGS = 1;
    int32_t m_nDisGrad = 0;
    // Declared after the streets' base: destroyed first, so no reference outlives its lift.
    CGroupB m_groupRoot;

private:
    // While the groups load: the place's lifts and the attached references by GUID, first
    // in search order, so that a large place does not rescan every lift for each reference.
    struct LoadIndex;
    std::unique_ptr<LoadIndex> m_pLoadIndex;
};
