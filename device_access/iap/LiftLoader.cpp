/*
 * Ties one lift unit to the page machinery of CPageLoader. It builds the unit's send chain and
 * sends probe and IAP frames through the chain's device. It also sorts the receive thread's
 * packets from this unit. Parameter answers 0 and 8 store the version word and the NVRAM marker
 * and flag that each has arrived. A complete status answer is decoded into the device's
 * LiftUpdateInfo, and only after that are probing pages woken. Each start method renews the chain
 * and numbers the pages before it asks a page to run.
 */
#include "LiftLoader.h"

#include "AppLogs.h"
#include "BadLog.h"
#include "Dev.h"
#include "Disp.h"
#include "IapCodec.h"
#include "IapStatus.h"
#include "LiftDevice.h"
#include "Mes.h"
#include "Slot.h"
#include "Text.h"

namespace {

Version Version3(int major, int minor, int build)
{
    // The three numbers go into entries 2, 3 and 4 of m_nNumbers, and m_nCount is set to 3.
    Version v;
    v.m_nNumbers[2] = major;
    v.m_nNumbers[3] = minor;
    v.m_nNumbers[4] = build;
    v.m_nCount = 3;
    return v;
}

// Class and platform that the first version number of a format-1 unit gives.
bool ShortFormClass(int major, int& cls, int& platform)
{
    // A major outside 2 to 6 leaves cls and platform exactly as they came in.
    switch (major) {
    case 2: cls = 12, platform = 1; return true;
    case 5: cls = 12, platform = 2; return true;
    case 3: cls = 13, platform = 1; return true;
    case 4: cls = 14, platform = 1; return true;
    case 6: cls = 14, platform = 2; return true;
    default: return false;
    }
}
}  // namespace

CLiftLoader::CLiftLoader(LiftDevice* device, CDisp& root, const IapTiming& timing)
    : CPageLoader(*device, root, timing, true), m_pDevice(device)
{
    BuildChain();
}

void CLiftLoader::BuildChain()
{
    const LiftAddress& a = m_pDevice->m_info.m_liftAddress;
    // The current slot is passed in, so the chain can stay the same while the unit's address is
    // unchanged. The device pointer is published before the slot is adopted.
    CDisp::LoaderChain chain = m_root.RenewLoaderChain(m_pSlot.load(), a.SubNet, a.UM, a.Slot, a.Addr);
    m_pDev.store(chain.pDev);
    AdoptSlot(chain.pSlot);
}

void CLiftLoader::StartInit()
{
    BuildChain();
    NumberPages();
    // Both parameter flags are cleared, so ParseStatus wakes no page until this probe's own
    // parameter answers have come in.
    m_bParam8 = 0;
    m_bParam0 = 0;
    m_pages[0].Ask(CPage::kProbe);
}

void CLiftLoader::StartRefresh()
{
    BuildChain();
    NumberPages();
    // A refresh keeps the parameter flags of the last probe; the page-state request itself resends
    // the probe through BeforePageState.
    m_pages[0].Ask(CPage::kRefresh);
}

void CLiftLoader::StartLoad()
{
    BuildChain();
    NumberPages();
    StartTargetLoad();
}

std::vector<int> CLiftLoader::GetAddressNumbers() const
{
    const LiftAddress& a = m_pDevice->m_info.m_liftAddress;
    return {a.SubNet, a.UM, a.Slot, a.Addr};
}

std::string CLiftLoader::GetDevTypeName() const
{
    const CDev* dev = m_pDev.load();
    return dev != nullptr ? dev->GetTypeName() : std::string();
}

void CLiftLoader::SendIap(const uint8_t* body, int n)
{
    if (CDev* dev = m_pDev.load()) IapSend(*dev, body, n);
}

void CLiftLoader::SendProbe()
{
    // Zeroing the version word and marker first means only this probe's answers fill them.
    // Identify treats a word of 0 as an unknown version.
    m_wVersion = 0;
    m_nNvramMarker = 0;
    if (CDev* dev = m_pDev.load()) IapSendLiftProbe(*dev);
}

bool CLiftLoader::SupportsIap() const
{
    const CDev* dev = m_pDev.load();
    return dev != nullptr && dev->m_bIap;
}

void CLiftLoader::Dispatch(const CMes& mes)
{
    const LiftAddress& a = m_pDevice->m_info.m_liftAddress;
    // Packets from another unit or slot are dropped. The node address is checked only for
    // command-26 answers.
    if (mes.m_nSrcUM != a.UM || mes.m_nSrcSlot != a.Slot) return;
    switch (mes.m_nCmd) {
    case kIapLiftAnswer:
        if (mes.m_nAddr != a.Addr) return;
        if (mes.m_nPort == kIapParamPort) {
            int addr = 0, val = 0;
            // Only the last packet of a parameter answer counts, and only when it carries a word.
            if (!mes.IsLast() || !IapLiftParam(mes, addr, val)) return;
            if (addr == 0) {
                m_wVersion = val;
                m_bParam0 = 1;
            } else if (addr == 8) {
                // The marker is the word's high byte, which later code compares with kIapNvramOn.
                m_nNvramMarker = (val >> 8) & 0xFF;
                m_bParam8 = 1;
            }
        } else if (mes.m_nPort == kIapStatusPort) {
            ParseStatus(mes);
        } else if (mes.m_nPort == kIapPort) {
            IapAnswer answer;
            if (!IapFindAnswer(mes, IapCarriage::LiftUnit, answer)) return;
            const bool last = mes.IsLast();
            // DeliverAnswer is told whether this packet completes the answer, so an incomplete one
            // can trigger a resend.
            DeliverAnswer(answer, mes, last);
        }
        break;
    case 8:
        if (CSlot* slot = m_pSlot.load()) {
            // Command 8 fills the slot's type from d2 and its four version bytes from d3 to d6.
            slot->m_nType = mes.GetData(2);
            for (int i = 0; i < 4; ++i) slot->m_nVer[i] = mes.GetData(3 + i);
        }
        break;
    case 31: OnVoiceLink(mes); break;
    default: break;
    }
}

// Only pages that probe, or that sent no IAP request since their last probe, take a status
// answer. The unit is identified once per answer, whatever the number of such pages.
void CLiftLoader::ParseStatus(const CMes& mes)
{
    if (!mes.IsLast()) {
        // An incomplete status makes every probing page set its resend flag; no page is woken.
        for (CPage& page : m_pages) page.OnIncompleteStatus();
        return;
    }
    bool anyProbing = false;
    // Channel 0 means the page is probing, or has sent no request since its last probe.
    for (const CPage& page : m_pages) anyProbing = anyProbing || page.GetChannel() == 0;
    int format = 1;
    if (!anyProbing || !Identify(mes, format)) return;
    // A status counts as the probe's answer only after the parameter its format needs.
    if ((m_bParam8 && format > 1) || (format == 1 && m_bParam0))
        for (CPage& page : m_pages) page.OnProbeAnswer();
}

bool CLiftLoader::Identify(const CMes& mes, int& format)
{
    IapLiftStatus st;
    if (!IapDecodeLiftStatus(mes, st)) return false;
    LiftUpdateInfo& info = m_pDevice->m_info;
    CDev* dev = m_pDev.load();
    // The word is read once, so the whole identification uses one value even if a parameter answer
    // arrives meanwhile.
    const int w = m_wVersion.load();
    const int lo = w & 0xFF, hi = (w >> 8) & 0xFF;
    const int marker = m_nNvramMarker.load();
    format = st.nFormat;
    info.m_nAnswerFormat = format;
    if (dev != nullptr) dev->m_nType = st.nDevType;
    // Each code is worked out here and stored once: the worker may read them at any time.
    int type = st.nTypeCode;
    int cls = info.m_nClass.load(), platform = info.m_nPlatform.load();

    if (format == 1) {
        if (w != 0) {
            // Format 1 packs major and minor into the low byte as major * 10 + minor. For example,
            // w = 0x0317 gives lo = 23 and hi = 3, so version 2.3.3, and ShortFormClass(2) gives
            // class 12 and platform 1.
            info.SetVersion(Version3(lo / 10, lo % 10, hi));
            ShortFormClass(lo / 10, cls, platform);
        } else {
            BadLog().Write(FillText("Неопозднанная версия в ЖТ %s, сокращённый вариант", {info.m_liftAddress.ToString()}));
        }
    } else {
        platform = st.nPlatform;
        const int major = st.nVersion[0];
        info.SetVersion(Version3(major, st.nVersion[1], st.nVersion[2]));
        const int devType = st.nDevType;
        // Later tests override earlier ones, so the major decides over the device type. For
        // example, devType 4 with major 3 ends as class 13, and devType 4 with major 7 stays class
        // 10.
        if (devType == 14) cls = 16;
        if (devType >= 7 && devType <= 10) cls = 11;
        if (devType == 4) cls = 10;
        if (major == 2 || major == 5) cls = 12;
        if (major == 3) cls = 13;
        if (major == 4 || major == 6) cls = 14;
        if (major == 2 || major == 3 || major == 4) platform = 1;
        if (major == 5 || major == 6) platform = 2;
    }

    // Format 3 carries its own class, platform and type code, which replace everything worked out
    // above.
    if (format == 3) {
        cls = st.nClass;
        platform = st.nPlatform3;
        type = st.nTypeCode3;
        info.m_nLocalization = st.nLocalization;
    }
    info.m_nType = type;
    info.m_nClass = cls;
    info.m_nPlatform = platform;

    if (format == 3) {
        // The first record must name slot 1. Otherwise the answer is rejected: the reason is
        // logged, m_bIap is still updated, and false keeps the pages from taking it as the probe's
        // answer.
        if (st.cpus[0].nSlot != 1) {
            // Not thrown: the receive path goes on with the next packet.
            BadLog().Write(std::string(st.cpus[0].nSlot == 0 ? "Первый процессор имеет значение = 0"
                                                              : "Первый процессор имеет значение не равное 1") +
                           ", ЖТ " + info.m_liftAddress.ToString());
            if (dev != nullptr) dev->m_bIap = st.bIap;
            return false;
        }
        for (int i = 0; i < st.nCpuCount; ++i) {
            const IapCpuRecord& r = st.cpus[i];
            // Slots from 1 to kProcessors - 1 are stored by slot number; records with other slots
            // are skipped.
            if (r.nSlot < 1 || r.nSlot >= LiftUpdateInfo::kProcessors) continue;  // 15 has no place
            ProcessorVersion cpu;
            cpu.m_nFlag = static_cast<uint8_t>(r.nCode);
            cpu.m_version = Version3(r.nMajor, r.nMinor, r.nBuild);
            info.SetCpuVersion(r.nSlot, cpu);
        }
    }

    if (dev != nullptr) dev->m_nSubType = type;
    // The NVRAM flag changes only when the version word is known; otherwise it keeps its old
    // value.
    if (w != 0) info.m_bNvram = marker == kIapNvramOn ? 1 : 0;
    const std::string typeName = dev != nullptr ? dev->GetTypeName() : std::string();
    // For example, w = 0x0317 with the marker equal to kIapNvramOn gives a title of the type name
    // followed by " v2.3.3 User NVRAM".
    info.SetTitle(typeName + Format(" v%d.%d.%d", lo / 10, lo % 10, hi) + (marker == kIapNvramOn ? " User NVRAM" : ""));
    // Last: the probe reads it once its wait ends.
    if (dev != nullptr) dev->m_bIap = st.bIap;
    return true;
}
