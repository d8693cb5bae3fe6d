/*
 * Holds a console configuration's XML document and loads its PULT element into the root:
 * attributes, DISP places made through NewPunct, and the root's state, output and key tables.
 * XMLCreate must succeed first. XMLLoadString and LoadFileElement throw ErrorXML when there is no
 * document. Otherwise they parse into the document and pass the first matching top-level element
 * to XMLLoad. A parsed document without that element loads nothing and throws nothing.
 */
#include "RootB.h"

#include "ConfigXml.h"
#include "ErrorXML.h"
#include "PunctB.h"
#include "XmlAttrReader.h"
#include "XmlDocument.h"

// The three tables are members owned by the root, with the root as their parent node.
CRootB::CRootB(CNodeTreeB* parent) : CNodeTreeB(parent), m_tabState(this), m_tabOut(this), m_tabKey(this) {}

CRootB::~CRootB() = default;

std::unique_ptr<CPunctB> CRootB::NewPunct() { return std::make_unique<CPunctB>(this); }

bool CRootB::XMLCreate()
{
    try {
        m_XMLDOM = NewDeclaredDocument([](XmlCreateStep step) {
            // Each failed creation step has its own code: 41080 for the document, 41082 for the
            // instruction and 41081 for any other step.
            return ErrorXML(step == XmlCreateStep::Document ? 41080 : step == XmlCreateStep::Instruction ? 41082 : 41081, 0);
        });
        return true;
    } catch (const ErrorXML& e) {
        // The error goes to the tree's root, which need not be this object. A root that is not a
        // CRootB is not told.
        if (auto* root = dynamic_cast<CRootB*>(GetRoot(this))) root->OnError(e.m_strText, e.m_nCode, 1);
    }
    return false;
}

void CRootB::XMLLoadString(const std::string& text)
{
    // A caller that ignored a failed XMLCreate gets an error, not a call through no document.
    if (!m_XMLDOM) throw ErrorXML(41080, 0);
    // Its lifetime covers the whole load, so it also acts when a parse or load error throws.
    ReleaseAfterLoad release(m_XMLDOM);
    auto r = m_XMLDOM->LoadText(text);
    if (!r.ok) throw ErrorXML(41083, r.code);
    if (XmlNode pult = FindTopElement(*m_XMLDOM, "PULT")) XMLLoad(pult);
}

void CRootB::LoadFileElement(const std::string& path, std::string_view tag)
{
    if (!m_XMLDOM) throw ErrorXML(41080, 0);
    ReleaseAfterLoad release(m_XMLDOM);
    auto r = m_XMLDOM->LoadFile(path);
    if (!r.ok) throw ErrorXML(41089, r.code);
    if (XmlNode e = FindTopElement(*m_XMLDOM, tag)) XMLLoad(e);
}

void CRootB::XMLLoad(const XmlNode& node)
{
    RequireElement(node, "PULT");
    XmlAttrReader r(node, "PULT");
    r.Text("Name", m_strName);
    r.Int("TimeAsk", m_nTimeAsk);
    r.Int("TimeDriv", m_nTimeDriv);
    r.Int("TimeGGS", m_nTimeGGS);
    r.Int("OnLift", m_nOnLift);
    r.Int("LockOut", m_nLockOut);
    r.Int("OnTimer", m_nOnTimer);
    r.TimeOfDay("Timer", m_Timer);
    r.Int("MaxVisibleRec", m_nMaxVisibleRec);
    r.GuidValue("GUID", m_guid);
    r.Int("IntervSTAT", m_nIntervSTAT);
    r.Int("DivIntSTAT", m_nDivIntSTAT);
    r.Text("NameLock", m_strNameLock);
    r.Int("AvtoOpenNewErr", m_nAvtoOpenNewErr);
    r.Int("AvtoCloseNewErr", m_nAvtoCloseNewErr);
    r.Int("AdrLift", m_nAdrLift);
    r.Int("DisGrad", m_nDisGrad);
    r.Int("DisServKey", m_nDisServKey);
    r.Flag("EnableGCM", m_bEnableGCM);
    r.Text("LogPos", m_strLogPos);
    r.Text("TabPos", m_strTabPos);
    r.Text("TreePos", m_strTreePos);
    r.Text("ColLog", m_strColLog);
    r.Text("WindowPos", m_strWindowPos);
    r.Int("AlarmAdmin", m_nAlarmAdmin);
    r.UInt("CRC", m_nCRC);
    r.Int("TypProfil", m_nTypProfil);
    // Whatever TimeAsk the element gives is overwritten, so it is 1 after every load.
    m_nTimeAsk = 1;  // fixed whatever the document says

    ChildNames names(*this);
    ForEachChildElement(node, [&](const XmlNode& c) {
        if (c.NameIs("DISP")) {
            std::unique_ptr<CNodeTreeB> punct = NewPunct();
            punct->XMLLoad(c);
            AttachNamedChild(*this, names, std::move(punct), [](const CNodeB& p) { return p.m_strName + GetResString(42009); });
        } else if (c.NameIs("TabState")) {
            // The tables are members, so a second TabState, TabOut or TabKey element loads into
            // the same table.
            m_tabState.XMLLoad(c);
        } else if (c.NameIs("TabOut")) {
            m_tabOut.XMLLoad(c);
        } else if (c.NameIs("TabKey")) {
            m_tabKey.XMLLoad(c);
        }
    });
    CNodeB::XMLLoad(node);
}
