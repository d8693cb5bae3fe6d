// Loaders of the network-structure document (root Disp) into the network model. Its texts on
// duplicates and its XML errors are English, as the network manager's tools print them.
#include "ConfigXml.h"
#include "Dev.h"
#include "Disp.h"
#include "ErrorXML.h"
#include "LinkCLL.h"
#include "LinkNet.h"
#include "Pult.h"
#include "Slot.h"
#include "Text.h"
#include "Um.h"
#include "XmlAttrReader.h"
#include "XmlDocument.h"

namespace {
// These are the messages of the English family's errors: kCreateText for a document that is
// missing or failed to be created, kQueryText for a node that is not an element, and kReadText for
// the attribute readers of Disp, Pult and Dev.
constexpr const char* kCreateText = "Error create XML parsers";
constexpr const char* kQueryText = "Error query interfaces";
constexpr const char* kReadText = "Error read";

// The English family (Disp, Pult, TabDev, Dev).
void RequireElementEn(const XmlNode& node, const char* tag)
{
    // Unlike the RequireElement used by the other elements, this error carries kQueryText, with
    // the tag as its third argument.
    if (!node.IsElement()) throw ErrorXML(std::string(kQueryText), 0, tag);
}

// Only the duplicate messages use this; a slot with no node prints node 0.
int NodeNumber(const CSlot& slot) { return slot.m_pUm ? slot.m_pUm->m_nNumber : 0; }

// "%d.%d.%d.%d"; parsing stops at the first part that does not parse or does not fit a byte,
// and that part and the rest stay 0.
void ReadIPv4(const XmlNode& node, const char* attr, uint8_t (&ip)[4])
{
    auto v = node.Attribute(attr);
    if (!v) return;
    int32_t parts[4] = {0, 0, 0, 0};
    int n = ScanInts(*v, '.', parts, 4);
    uint8_t out[4] = {0, 0, 0, 0};
    // The loop stops at the first part outside 0..255, so parts 10, 300, 5, 1 give 10.0.0.0. A
    // missing attribute leaves ip as it was, while a present one overwrites all four bytes.
    for (int i = 0; i < n && parts[i] >= 0 && parts[i] <= 255; ++i) out[i] = static_cast<uint8_t>(parts[i]);
    std::copy(out, out + 4, ip);
}

// Exactly 12 hex digits, either case; any other text leaves the address unchanged.
void ReadMac(const XmlNode& node, const char* attr, uint8_t (&mac)[6])
{
    auto v = node.Attribute(attr);
    if (!v || v->size() != 12) return;
    uint8_t out[6];
    for (size_t i = 0; i < 12; ++i) {
        char c = (*v)[i];
        int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
        if (d < 0) return;
        // An even digit opens a byte and the odd one shifts it up a nibble and ORs itself in, so
        // "00A0c9..." gives 0x00, 0xA0, 0xC9. mac is written only after all twelve digits pass, so
        // a bad digit leaves no partial address.
        out[i / 2] = static_cast<uint8_t>(i % 2 ? out[i / 2] << 4 | d : d);
    }
    std::copy(out, out + 6, mac);
}

// This cast is unchecked: m_XMLDOM must hold an XmlDocument.
std::shared_ptr<XmlDocument> Document(const std::shared_ptr<void>& dom) { return std::static_pointer_cast<XmlDocument>(dom); }
}  // namespace

void CDisp::XMLCreate()
{
    // The factory turns the failed creation step into the thrown error: the document step reports
    // kCreateText, and the later steps name the call that failed.
    m_XMLDOM = NewDeclaredDocument([](XmlCreateStep step) {
        return ErrorXML(std::string(step == XmlCreateStep::Document      ? kCreateText
                                    : step == XmlCreateStep::Instruction ? "createProcessingInstruction"
                                                                         : "appendChild"),
                        0);
    });
}

void CDisp::XMLLoadString(const std::string& text)
{
    // A caller that ignored a failed XMLCreate gets an error, not a call through no document.
    if (!m_XMLDOM) throw ErrorXML(kCreateText, 0);
    ReleaseAfterLoad release(m_XMLDOM);
    auto r = Document(m_XMLDOM)->LoadText(text);
    if (!r.ok) throw ErrorXML("m_XMLDOM->loadXML", r.code);
    XMLFindRoot();
}

void CDisp::XMLFindRoot()
{
    // The table is emptied before the null check, so a missing document, or one without a Disp
    // element, leaves no subnets from an earlier load.
    m_PultTab.DeleteAll();
    if (!m_XMLDOM) return;
    if (XmlNode disp = FindTopElement(*Document(m_XMLDOM), "Disp")) XMLLoad(disp);
}

void CDisp::XMLLoad(const XmlNode& node)
{
    RequireElementEn(node, "Disp");
    XmlAttrReader r(node, "Disp", kReadText);
    r.Int("Number", m_nNumber);
    r.Text("Name", m_strName);
    // Children other than Pult are skipped. The first duplicate subnet number throws, and the
    // subnets loaded before it stay in the table. The number is read before Add, because Add
    // empties pult on success.
    ForEachChildElement(node, [&](const XmlNode& c) {
        if (!c.NameIs("Pult")) return;
        auto pult = std::make_unique<CPult>(0);
        pult->m_pDisp = this;
        pult->XMLLoad(c);
        int number = pult->m_nNumber;
        if (!m_PultTab.Add(pult)) throw ErrorXML(Format("Subnet %d already exist in structure", number), 0);
    });
}

void CPult::XMLLoad(const XmlNode& node)
{
    RequireElementEn(node, "Pult");
    XmlAttrReader r(node, "Pult", kReadText);
    r.Int("Number", m_nNumber);
    r.Text("Name", m_strName);
    r.Flag("Default", m_bDefault);
    ForEachChildElement(node, [&](const XmlNode& c) {
        if (!c.NameIs("Um")) return;
        auto um = std::make_unique<CUm>();
        um->m_pPult = this;
        um->XMLLoad(c);
        int number = um->m_nNumber;
        if (!m_UmTab.Add(um)) throw ErrorXML(Format("Node %d already exist in structure", number), 0);
    });
}

void CUm::XMLLoad(const XmlNode& node)
{
    RequireElement(node, "Um");
    XmlAttrReader r(node, "Um");
    r.Int("Number", m_nNumber);
    r.Flag("NoAdmin", m_bNoAdmin);
    r.Text("Note", m_strNote);
    ForEachChildElement(node, [&](const XmlNode& c) {
        if (!c.NameIs("Slot")) return;
        auto slot = std::make_unique<CSlot>();
        slot->m_pUm = this;
        slot->XMLLoad(c);
        int number = slot->m_nNumber;
        // The message names the node's own number and then the duplicate slot number, as in "Slot
        // 4:2 already exist in structure".
        if (!m_SlotTab.Add(slot))
            throw ErrorXML(Format("Slot %d:%d already exist in structure", m_nNumber, number), 0);
    });
}

void CSlot::XMLLoad(const XmlNode& node)
{
    RequireElement(node, "Slot");
    XmlAttrReader r(node, "Slot");
    r.Int("Number", m_nNumber);
    r.Int("TypSlot", m_nTypSlot);
    r.Flag("Program", m_bProgram);
    r.Int("LinkUM", m_nLinkUM);
    r.Int("LinkSlot", m_nLinkSlot);
    ForEachChildElement(node, [&](const XmlNode& c) {
        // Unknown children are ignored. A second table element of the same kind adds to the same
        // table, so duplicates spread across the two elements still throw.
        if (c.NameIs("TabLinkNet"))
            m_LinkNetTab.XMLLoad(c, *this);
        else if (c.NameIs("TabLinkCLL"))
            m_LinkCLLTab.XMLLoad(c, *this);
        else if (c.NameIs("TabDev"))
            m_DevTab.XMLLoad(c, *this);
    });
}

void CLinkNetTab::XMLLoad(const XmlNode& node, const CSlot& slot)
{
    RequireElement(node, "TabLinkNet");
    ForEachChildElement(node, [&](const XmlNode& c) {
        if (!c.NameIs("LinkNet")) return;
        auto link = std::make_unique<CLinkNet>();
        link->XMLLoad(c);
        // Both values are read before Add, because Add empties link on success.
        int um = link->m_nUM, s = link->m_nSlot;
        if (!Add(link))
            throw ErrorXML(Format("Link(%d:%d)->(%d:%d) already exist in structure", NodeNumber(slot), slot.m_nNumber, s, um), 0);
    });
}

void CLinkNet::XMLLoad(const XmlNode& node)
{
    RequireElement(node, "LinkNet");
    XmlAttrReader r(node, "LinkNet");
    r.Int("UM", m_nUM);
    r.Int("Slot", m_nSlot);
}

void CLinkCLLTab::XMLLoad(const XmlNode& node, const CSlot& slot)
{
    RequireElement(node, "TabLinkCLL");
    XmlAttrReader r(node, "TabLinkCLL");
    // The volume settings are attributes of the table element itself, not of its links.
    r.Int("VolRec", m_nVolRec);
    r.Int("VolPlay", m_nVolPlay);
    ForEachChildElement(node, [&](const XmlNode& c) {
        if (!c.NameIs("LinkCLL")) return;
        auto link = std::make_unique<CLinkCLL>();
        link->XMLLoad(c);
        int um = link->m_nUM, s = link->m_nSlot;
        if (!Add(link))
            throw ErrorXML(Format("Link (%d:%d)->(%d:%d) already exist in structure", NodeNumber(slot), slot.m_nNumber, s, um), 0);
    });
}

void CLinkCLL::XMLLoad(const XmlNode& node)
{
    RequireElement(node, "LinkCLL");
    XmlAttrReader r(node, "LinkCLL");
    r.Int("Number", m_nNumber);
    r.Int("UM", m_nUM);
    r.Int("Slot", m_nSlot);
    r.Int("TimeLife", m_nTimeLife);
    r.Int("TypModem", m_nTypModem);
    r.Int("TimeLink", m_nTimeLink);
    r.Text("Fone", m_strFone);
    ReadIPv4(node, "IP", m_IP);
    ReadIPv4(node, "IPDop1", m_IPDop1);
    ReadIPv4(node, "IPDop2", m_IPDop2);
    ReadIPv4(node, "Mask", m_Mask);
    ReadIPv4(node, "GTW", m_GTW);
    ReadMac(node, "MAC", m_MAC);
    // Each port passes through a 32-bit value seeded with the current port and is then cut to 16
    // bits, so 70000 is stored as 4464.
    int32_t port = m_nDataPort;
    r.Int("DataPort", port);
    m_nDataPort = static_cast<uint16_t>(port);
    port = m_nVoicePort;
    r.Int("VoicePort", port);
    m_nVoicePort = static_cast<uint16_t>(port);
    r.Text("Note", m_strNote);
}

// The slot is taken non-const because each device keeps a pointer to it.
void CDevTab::XMLLoad(const XmlNode& node, CSlot& slot)
{
    RequireElementEn(node, "TabDev");
    ForEachChildElement(node, [&](const XmlNode& c) {
        if (!c.NameIs("Dev")) return;
        auto dev = std::make_unique<CDev>();
        dev->m_pSlot = &slot;
        dev->XMLLoad(c);
        int addr = dev->m_nAddr;
        if (!Add(dev))
            throw ErrorXML(Format("Device %d:%d:%d already exist in structute", NodeNumber(slot), slot.m_nNumber, addr), 0);
    });
}

void CDev::XMLLoad(const XmlNode& node)
{
    RequireElementEn(node, "Dev");
    // Addr is widened the same way as the ports: it is read into a 32-bit copy seeded with the
    // current address.
    int32_t addr = m_nAddr;
    XmlAttrReader(node, "Dev", kReadText).Int("Addr", addr);
    m_nAddr = addr;
}
