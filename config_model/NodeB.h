#pragma once
#include <cstdint>
#include <string>

class CNodeTreeB;
class XmlNode;

// Type codes of the configuration tree's classes.
enum NodeTypeCode : int {
    kNodePunct = 1,
    kNodeStreet = 2,
    kNodeHome = 3,
    kNodeLift = 4,
    kNodeRoot = 5,
    kNodeOut = 6,
    kNodeTabOut = 7,
    kNodeState = 8,
    kNodeTabState = 9,
    kNodeGroup = 10,
    kNodeLiftInGroup = 11,
    kNodeTabKey = 12,
    kNodeKey = 13,
    kNodeProfiles = 14,
    kNodeGroupP = 15,
    kNodeUserDisp = 16,
    kNodeUserDispTab = 17,
    kNodeGroupDisp = 18,
    kNodeGroupDispTab = 19,
    kNodeTabUserDisp = 20,
};

// Base of every node of the configuration documents.
class CNodeB {
public:
    explicit CNodeB(CNodeTreeB* parent = nullptr) : m_pParent(parent) {}
    virtual ~CNodeB() = default;
    CNodeB(const CNodeB&) = delete;
    CNodeB& operator=(const CNodeB&) = delete;

    virtual int GetType() const = 0;
    // Reads IdDB; the element classes read their attributes and children before calling it.
    virtual void XMLLoad(const XmlNode& node);

    std::string m_strName;
    CNodeTreeB* m_pParent;
    int32_t m_nIdDB = 0;
};
