/*
 * Loads a lift from a LIFT element: its identity, network address and descriptive texts, then any
 * TabState and TabOut children. The Comment text is unescaped and trimmed before it is stored.
 */
#include "LiftB.h"

#include "ConfigXml.h"
#include "NumberText.h"
#include "XmlAttrReader.h"

CLiftB::CLiftB(CNodeTreeB* home) : CNodeTreeB(home) {}

CLiftB::~CLiftB() = default;

void CLiftB::XMLLoad(const XmlNode& node)
{
    RequireElement(node, "LIFT");
    XmlAttrReader r(node, "LIFT");
    r.Text("Name", m_strName);
    r.Text("ID", m_strID);
    r.GuidValue("GUID", m_guid);
    r.Int("SubNet", m_nSubNet);
    r.Int("UM", m_nUM);
    r.Int("Slot", m_nSlot);
    // m_nAddr comes from CDev, so it is read through a local int32_t that starts at the current
    // address and is then assigned back.
    int32_t addr = m_nAddr;
    r.Int("Addr", addr);
    m_nAddr = addr;
    r.Int("IDPro", m_nIDPro);
    r.Int("InsContr", m_nInsContr);
    r.Text("NameLock", m_strNameLock);
    r.Text("Owner", m_strOwner);
    r.Text("ServBrig", m_strServBrig);
    r.Text("Mehan", m_strMehan);
    r.Text("RegNum", m_strRegNum);
    r.Text("Model", m_strModel);
    r.Text("Wight", m_strWight);
    r.Text("Speed", m_strSpeed);
    r.Text("TotlStop", m_strTotlStop);
    r.Text("JobYear", m_strJobYear);
    r.Text("DatTO", m_strDatTO);
    r.Text("Manuf", m_strManuf);
    r.Text("Reduct", m_strReduct);
    r.Text("ElDriver", m_strElDriver);
    r.Text("Kanat", m_strKanat);
    r.Text("SkafManag", m_strSkafManag);
    r.Text("SignalMan", m_strSignalMan);
    r.Text("FactoryNumLU", m_strFactoryNumLU);
    r.Int("Typ", m_nTyp);
    r.Int("TotLvlUnder", m_nTotLvlUnder);
    r.Text("NameFloor", m_strNameFloor);
    r.Int("Access", m_nAccess);
    // The Comment's written line breaks become real ones before it is trimmed.
    std::string comment = m_strComment;
    r.Text("Comment", comment, false);
    // Each literal four-character "\r\n" becomes a real CR LF pair. The search resumes after the
    // two inserted characters, e.g. a\r\nb becomes a, CR, LF, b.
    for (size_t at = 0; (at = comment.find("\\r\\n", at)) != std::string::npos; at += 2) comment.replace(at, 4, "\r\n");
    m_strComment = Trim(comment);
    r.Text("VideoCmd", m_strVideoCmd);

    ForEachChildElement(node, [&](const XmlNode& c) {
        if (c.NameIs("TabState")) {
            // A table is made on first use and then reused. A second TabState element loads into
            // the same table, where a state of equal number replaces the earlier one.
            if (!m_tabState) m_tabState = std::make_unique<CTabStateB>(this);
            m_tabState->XMLLoad(c);
        } else if (c.NameIs("TabOut")) {
            if (!m_tabOut) m_tabOut = std::make_unique<CTabOutB>(this);
            m_tabOut->XMLLoad(c);
        }
    });
    CNodeB::XMLLoad(node);
}
