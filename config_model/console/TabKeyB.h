#pragma once
#include "KeyB.h"
#include "NodeTreeB.h"
#include "XmlNode.h"

#include <memory>
#include <vector>

// The console's keys in document order, duplicates included.
class CTabKeyB : public std::vector<std::unique_ptr<CKeyB>>, public CNodeTreeB {
public:
    explicit CTabKeyB(CNodeTreeB* owner) : CNodeTreeB(owner) {}
    int GetType() const override { return kNodeTabKey; }
    void XMLLoad(const XmlNode& node) override;
};
