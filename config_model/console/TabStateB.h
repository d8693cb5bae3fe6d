#pragma once
#include "NodeTreeB.h"
#include "StateB.h"
#include "XmlNode.h"

#include <map>
#include <memory>

// The signal states of a lift or a console, by state number. A later state of the same
// number replaces (and frees) the earlier one.
class CTabStateB : public std::map<int32_t, std::unique_ptr<CStateB>>, public CNodeTreeB {
public:
    explicit CTabStateB(CNodeTreeB* owner) : CNodeTreeB(owner) {}
    int GetType() const override { return kNodeTabState; }
    void XMLLoad(const XmlNode& node) override;
};
