#pragma once
#include "NodeTreeB.h"
#include "OutB.h"
#include "XmlNode.h"

#include <map>
#include <memory>

// The outputs of a lift or a console, by output number; a later one of the same number
// replaces (and frees) the earlier one.
class CTabOutB : public std::map<int32_t, std::unique_ptr<COutB>>, public CNodeTreeB {
public:
    explicit CTabOutB(CNodeTreeB* owner) : CNodeTreeB(owner) {}
    int GetType() const override { return kNodeTabOut; }
    void XMLLoad(const XmlNode& node) override;
};
