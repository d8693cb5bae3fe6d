#pragma once
#include "Dev.h"
#include "Guid.h"
#include "NodeTreeB.h"
#include "TabOutB.h"
#include "TabStateB.h"

// A lift of a house (element LIFT): a node of the console tree and, at once, a device of the
// network model whose address is the lift's Addr.
class CLiftB : public CNodeTreeB, public CDev {
public:
    explicit CLiftB(CNodeTreeB* home);
    ~CLiftB() override;

    int GetType() const override { return kNodeLift; }
    void XMLLoad(const XmlNode& node) override;

    std::string m_strID;
    Guid m_guid;
    int32_t m_nSubNet = -1;
    int32_t m_nUM = 0;
    int32_t m_nSlot = 0;
    int32_t m_nIDPro = 0;  // the lift's direct identifier
    int32_t m_nInsContr = 1;
    std::string m_strNameLock;
    std::string m_strOwner;
    std::string m_strServBrig;
    std::string m_strMehan;
    std::string m_strRegNum;
    std::string m_strModel;
    std::string m_strWight;
    std::string m_strSpeed;
    std::string m_strTotlStop;
    std::string m_strJobYear;
    std::string m_strDatTO;
    std::string m_strManuf;
    std::string m_strReduct;
    std::string m_strElDriver;
    std::string m_strKanat;
    std::string m_strSkafManag;
    std::string m_strSignalMan;
    std::string m_strFactoryNumLU;
    int32_t m_nTyp = 0;
    int32_t m_nTotLvlUnder = 0;
    std::string m_strNameFloor;
    int32_t m_nAccess = 0;
    std::string m_strComment;
    std::string m_strVideoCmd;

    CTabStateB m_tabState;
    CTabOutB m_tabOut;
};
