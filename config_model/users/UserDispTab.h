#pragma once
#include "NodeTreeB.h"
#include "XmlNode.h"

#include <cstdint>
#include <vector>

class CUserDisp;

// The console users (element TabUserDisp), sorted so that a user comes after its source.
class CUserDispTab : public CNodeTreeB {
public:
    explicit CUserDispTab(CNodeTreeB* root) : CNodeTreeB(root) {}

    int GetType() const override { return kNodeUserDispTab; }
    void XMLLoad(const XmlNode& node) override;

    // m_pSource of each user that names another: the first user of the list with that id.
    static void LinkSources(const std::vector<CUserDisp*>& users);
    // GetSourceDepth of every user, each computed once (long chains stay linear).
    static std::vector<int32_t> SourceDepths(const std::vector<CUserDisp*>& users);
};
