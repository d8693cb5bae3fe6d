#pragma once
#include "NodeTreeB.h"

#include <memory>

class CLiftB;

// A house of a street (element HOME), holding its lifts.
class CHomeB : public CNodeTreeB {
public:
    explicit CHomeB(CNodeTreeB* street) : CNodeTreeB(street) {}
    ~CHomeB() override;

    int GetType() const override { return kNodeHome; }
    void XMLLoad(const XmlNode& node) override;
    virtual std::unique_ptr<CLiftB> NewLift();
};
