#pragma once
#include "NodeTreeB.h"
#include "XmlNode.h"

#include <memory>

class CRootP;

// A set of view profiles (element PROFILES): console configurations in the PULT format.
class CProfilesP : public CNodeTreeB {
public:
    explicit CProfilesP(CNodeTreeB* parent) : CNodeTreeB(parent) {}
    ~CProfilesP() override;

    int GetType() const override { return kNodeProfiles; }
    void XMLLoad(const XmlNode& node) override;
    virtual std::unique_ptr<CRootP> NewRoot();
};
