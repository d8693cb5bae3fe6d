#pragma once
#include "RootB.h"

// One view profile (PULT inside PROFILES). Its load reports to the topmost root; the empty
// hooks only answer for a profile that has no parent.
class CRootP : public CRootB {
public:
    explicit CRootP(CNodeTreeB* profiles) : CRootB(profiles) {}

    std::unique_ptr<CPunctB> NewPunct() override;
    void OnMessage(const std::string&, int32_t) override {}
    void OnError(const std::string&, int32_t, int32_t) override {}
};
