#pragma once
#include "UserA.h"
#include "XmlNode.h"

#include <array>

class CUserDispTab;

// A console user (element User). Its password and token are not kept.
class CUserDisp : public Journal::UserA {
public:
    explicit CUserDisp(CUserDispTab* table);
    ~CUserDisp() override;

    int GetType() const override { return kNodeUserDisp; }
    void XMLLoad(const XmlNode& node) override;
    // Steps along the source links to a user without source; a chain that comes back to a
    // user it has passed ends there.
    int32_t GetSourceDepth() const;

    // m_nIdDB of the node is the user's IdDB.
    int32_t m_nIdDBSrc = 0;
    std::string m_strComment;
    std::string m_strProfil;
    int32_t m_nFlags = 0;
    std::array<int32_t, 23> m_nAccess{};
    int32_t m_nTypCliGCM = 0;
    CUserDispTab* m_pTable;
    CUserDisp* m_pSource = nullptr;  // not owned
};
