#pragma once
#include "GroupDispTab.h"
#include "RootB.h"
#include "UserDispTab.h"

// Root of the users document (element Protect): users, user groups and view profiles.
class CTabUserDisp : public CRootB {
public:
    CTabUserDisp();
    ~CTabUserDisp() override;

    int GetType() const override { return kNodeTabUserDisp; }
    void XMLLoad(const XmlNode& node) override;
    // Loads the first Protect element of a file; throws ErrorXML.
    void XMLLoadFile(const std::string& path);

    CUserDispTab m_userTab;
    CGroupDispTab m_groupTab;
};
