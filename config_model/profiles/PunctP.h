#pragma once
#include "PunctB.h"

// A place of a view profile: the real place's id and groups of the profile's own kind.
class CPunctP : public CPunctB {
public:
    explicit CPunctP(CNodeTreeB* root) : CPunctB(root) {}

    void XMLLoad(const XmlNode& node) override;
    std::unique_ptr<CGroupB> NewGroup() override;

    int32_t m_nIdPunct = 0;
};
