#pragma once
#include "ConfigValues.h"
#include "NodeTreeB.h"

#include <memory>

class CHomeB;

// A street of a place (element STREET), holding its houses.
class CStreetB : public CNodeTreeB {
public:
    explicit CStreetB(CNodeTreeB* punct) : CNodeTreeB(punct) {}
    ~CStreetB() override;

    int GetType() const override { return kNodeStreet; }
    void XMLLoad(const XmlNode& node) override;
    virtual std::unique_ptr<CHomeB> NewHome();

    uint32_t m_clrFon = ConfigRgb(255, 255, 255);
};
