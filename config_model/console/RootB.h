#pragma once
#include "ConfigValues.h"
#include "Guid.h"
#include "NodeTreeB.h"
#include "TabKeyB.h"
#include "TabOutB.h"
#include "TabStateB.h"

#include <memory>
#include <string>
#include <string_view>

class CPunctB;
class XmlDocument;

// Root of one console configuration (element PULT) and frame of every root of the
// configuration documents: it holds the DOM document and the two hooks of a load.
class CRootB : public CNodeTreeB {
public:
    explicit CRootB(CNodeTreeB* parent = nullptr);
    ~CRootB() override;

    int GetType() const override { return kNodeRoot; }
    void XMLLoad(const XmlNode& node) override;
    virtual std::unique_ptr<CPunctB> NewPunct();
    // A problem that does not stop the load (argument always 0).
    virtual void OnMessage(const std::string& text, int32_t arg) = 0;
    // A failure caught by XMLCreate.
    virtual void OnError(const std::string& text, int32_t code, int32_t flag) = 0;

    // Creates the document with its declaration; a failure goes to OnError of the root.
    bool XMLCreate();
    // Parses a UTF-8 text and loads its first PULT element; throws ErrorXML.
    void XMLLoadString(const std::string& text);

    int32_t m_nTimeAsk = 1;
    int32_t m_nTimeDriv = 180;
    int32_t m_nTimeGGS = 180;
    int32_t m_nOnLift = 0;
    int32_t m_nLockOut = 0;
    int32_t m_nOnTimer = 0;
    ConfigTime m_Timer = kConfigTimeBase;
    int32_t m_nMaxVisibleRec = 5000;
    Guid m_guid;
    int32_t m_nIntervSTAT = 1;
    int32_t m_nDivIntSTAT = 0;
    std::string m_strNameLock;
    int32_t m_nAvtoOpenNewErr = 0;
    int32_t m_nAvtoCloseNewErr = 1;
    int32_t m_nAdrLift = 1;
    int32_t m_nDisGrad = 0;
    int32_t m_nDisServKey = 0;
    bool m_bEnableGCM = false;
    std::string m_strLogPos;
    std::string m_strTabPos;
    std::string m_strTreePos;
    std::string m_strColLog;
    std::string m_strWindowPos;
    int32_t m_nAlarmAdmin = 0;
    uint32_t m_nCRC = 0;  // stored, not checked
    int32_t m_nTypProfil = 0;

    CTabStateB m_tabState;
    CTabOutB m_tabOut;
    CTabKeyB m_tabKey;
    std::shared_ptr<XmlDocument> m_XMLDOM;

protected:
    // Loads a file into the document and its first top-level element with the tag into this
    // root; throws ErrorXML (41089 when the file does not load).
    void LoadFileElement(const std::string& path, std::string_view tag);
};
