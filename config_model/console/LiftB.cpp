#include "LiftB.h"

#include "ConfigXml.h"
#include "XmlAttrReader.h"

CLiftB::CLiftB(CNodeTreeB* home) : CNodeTreeB(home), m_tabState(this), m_tabOut(this) {}

CLiftB::~CLiftB() = default;

void CLiftB::XMLLoad(const XmlNode& node)
{
    RequireElement(node, "LIFT");
    XmlAttrReader r(node, "LIFT");
    std::string* texts[] = {&m_strName,     &m_strID,        &m_strNameLock,   &m_strOwner,    &m_strServBrig,
                            &m_strMehan,    &m_strRegNum,    &m_strModel,      &m_strWight,    &m_strSpeed,
                            &m_strTotlStop, &m_strJobYear,   &m_strDatTO,      &m_strManuf,    &m_strReduct,
                            &m_strElDriver, &m_strKanat,     &m_strSkafManag,  &m_strSignalMan, &m_strFactoryNumLU,
                            &m_strNameFloor, &m_strComment,  &m_strVideoCmd};
    // Texts are trimmed once all attributes are read, after the Comment's line breaks.
    r.Text("Name", m_strName, false);
    r.Text("ID", m_strID, false);
    r.GuidValue("GUID", m_guid);
    r.Int("SubNet", m_nSubNet);
    r.Int("UM", m_nUM);
    r.Int("Slot", m_nSlot);
    int32_t addr = m_nAddr;
    r.Int("Addr", addr);
    m_nAddr = addr;
    r.Int("IDPro", m_nIDPro);
    r.Int("InsContr", m_nInsContr);
    r.Text("NameLock", m_strNameLock, false);
    r.Text("Owner", m_strOwner, false);
    r.Text("ServBrig", m_strServBrig, false);
    r.Text("Mehan", m_strMehan, false);
    r.Text("RegNum", m_strRegNum, false);
    r.Text("Model", m_strModel, false);
    r.Text("Wight", m_strWight, false);
    r.Text("Speed", m_strSpeed, false);
    r.Text("TotlStop", m_strTotlStop, false);
    r.Text("JobYear", m_strJobYear, false);
    r.Text("DatTO", m_strDatTO, false);
    r.Text("Manuf", m_strManuf, false);
    r.Text("Reduct", m_strReduct, false);
    r.Text("ElDriver", m_strElDriver, false);
    r.Text("Kanat", m_strKanat, false);
    r.Text("SkafManag", m_strSkafManag, false);
    r.Text("SignalMan", m_strSignalMan, false);
    r.Text("FactoryNumLU", m_strFactoryNumLU, false);
    r.Int("Typ", m_nTyp);
    r.Int("TotLvlUnder", m_nTotLvlUnder);
    r.Text("NameFloor", m_strNameFloor, false);
    r.Int("Access", m_nAccess);
    r.Text("Comment", m_strComment, false);
    r.Text("VideoCmd", m_strVideoCmd, false);

    for (size_t at = 0; (at = m_strComment.find("\\r\\n", at)) != std::string::npos; at += 2)
        m_strComment.replace(at, 4, "\r\n");
    for (std::string* t : texts) *t = Trim(*t);

    ForEachChildElement(node, [&](const XmlNode& c) {
        if (c.NameIs("TabState"))
            m_tabState.XMLLoad(c);
        else if (c.NameIs("TabOut"))
            m_tabOut.XMLLoad(c);
    });
    CNodeB::XMLLoad(node);
}
