#pragma once
#include "Dev.h"
#include "Guid.h"
#include "NodeTreeB.h"
#include "SparseText.h"
#include "TabOutB.h"
#include "TabStateB.h"

#include <memory>

// A lift of a house (element LIFT): a node of the console tree and, at once, a device of the
// network model whose address is the lift's Addr. There is one per lift of each geography, so
// its many texts, nearly always empty, take a pointer each.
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
    int32_t m_nAccess = 0;
    SparseText m_strNameLock;
    SparseText m_strOwner;
    SparseText m_strServBrig;
    SparseText m_strMehan;
    SparseText m_strRegNum;
    SparseText m_strModel;
    SparseText m_strWight;
    SparseText m_strSpeed;
    SparseText m_strTotlStop;
    SparseText m_strJobYear;
    SparseText m_strDatTO;
    SparseText m_strManuf;
    SparseText m_strReduct;
    SparseText m_strElDriver;
    SparseText m_strKanat;
    SparseText m_strSkafManag;
    SparseText m_strSignalMan;
    SparseText m_strFactoryNumLU;
    int32_t m_nTyp = 0;
    int32_t m_nTotLvlUnder = 0;
    SparseText m_strNameFloor;
    SparseText m_strComment;
    SparseText m_strVideoCmd;

    // Made by the first TabState or TabOut element of the lift; null while it had none.
    std::unique_ptr<CTabStateB> m_tabState;
    std::unique_ptr<CTabOutB> m_tabOut;
};
