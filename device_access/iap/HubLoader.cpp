/*
 * Drives identification, status and IAP exchanges with a node device's module. The constructor and
 * StartInit bind the loader to its slot chain, and the Start methods number the pages and then
 * probe the first page or start the target load. Dispatch turns each packet from the device into
 * record updates and per-frame flags. OnFrameEnd hands those flags to the pages, and
 * AwaitIdentification blocks on the event that the identification path sets.
 */
#include "HubLoader.h"

#include "AppLogs.h"
#include "Disp.h"
#include "HubDevice.h"
#include "IapStatus.h"
#include "Mes.h"
#include "Pult.h"
#include "Slot.h"
#include "TaskWindow.h"
#include "Text.h"
#include "TypeNames.h"
#include "Um.h"

#include <algorithm>

namespace {
constexpr int kCellTypeColumn = 0;

enum class PlatformRule { Frm, Dvn, Monoblock };

// One row of the type table: the first count entries of types are the node type codes it covers,
// and the rest give the device kind, class, type and platform rule.
struct HubType {
    int types[5];
    int count;
    DeviceKind kind;
    int cls, type;
    PlatformRule rule;
};

const HubType kHubTypes[] = {
    {{0, 1, 3, 4, 7}, 5, DeviceKind::Frm, 1, 1, PlatformRule::Frm},
    {{37, 54}, 2, DeviceKind::Dvn, 2, 3, PlatformRule::Dvn},
    {{38, 41, 55}, 3, DeviceKind::Dvn, 2, 2, PlatformRule::Dvn},
    {{39, 56}, 2, DeviceKind::Dvn, 2, 1, PlatformRule::Dvn},
    {{5, 6, 8, 50}, 4, DeviceKind::Monoblock, 3, 0, PlatformRule::Monoblock},
    {{51, 52, 58}, 3, DeviceKind::Monoblock, 3, 2, PlatformRule::Monoblock},
    {{53, 57}, 2, DeviceKind::Monoblock, 3, 3, PlatformRule::Monoblock},
    {{59}, 1, DeviceKind::Monoblock, 3, 1, PlatformRule::Monoblock},
};

// The platform that the version's x gives; 0 leaves the platform as it was.
int PlatformOf(PlatformRule rule, int x)
{
    // For example a Dvn rule gives 2 for x = 4 or 0, gives 1 for x = 1, and gives 0 for x = 3.
    switch (rule) {
    case PlatformRule::Frm: return x == 4 ? 1 : x == 7 ? 2 : 0;
    case PlatformRule::Dvn: return x == 1 ? 1 : (x == 4 || x == 0) ? 2 : 0;
    case PlatformRule::Monoblock: return (x == 6 || x == 3) ? 1 : (x == 7 || x == 4 || x == 0) ? 2 : 0;
    }
    return 0;
}

const HubType* FindHubType(int t)
{
    // The first row holding t wins, and a code in no row gives null.
    for (const HubType& h : kHubTypes)
        for (int i = 0; i < h.count; ++i)
            if (h.types[i] == t) return &h;
    return nullptr;
}
}  // namespace

CHubLoader::CHubLoader(HubDevice* device, CDisp& root, const IapTiming& timing)
    : CPageLoader(*device, root, timing, false), m_pDevice(device)
{
    BuildChain();
}

void CHubLoader::BuildChain()
{
    const HubAddress& a = m_pDevice->m_info.m_hubAddress;
    // The chain starts from the slot currently held and the device's configured address. The
    // numbers it resolved to go into m_chainAddress, and its slot is adopted.
    CDisp::LoaderChain chain = m_root.RenewLoaderChain(m_pSlot.load(), a.SubNet, a.UM, a.Slot, -1);
    m_chainAddress = HubAddress(chain.pPult->m_nNumber, chain.pUm->m_nNumber, chain.pSlot->m_nNumber);
    AdoptSlot(chain.pSlot);
}

void CHubLoader::StartInit()
{
    BuildChain();
    NumberPages();
    // The flag and the manual-reset event are cleared before the probe is asked, so an
    // identification from an earlier probe cannot satisfy AwaitIdentification for this one.
    m_bIdentified = false;
    m_hIdentified.Reset();
    m_pages[0].Ask(CPage::kProbe);
}

void CHubLoader::StartRefresh()
{
    NumberPages();
    m_pages[0].Ask(CPage::kRefresh);
}

void CHubLoader::StartLoad()
{
    NumberPages();
    StartTargetLoad();
}

std::vector<int> CHubLoader::GetAddressNumbers() const
{
    const HubAddress& a = m_pDevice->m_info.m_hubAddress;
    return {a.SubNet, a.UM, a.Slot};
}

void CHubLoader::SendIap(const uint8_t* body, int n)
{
    if (CSlot* slot = m_pSlot.load()) IapSend(*slot, body, n);
}

void CHubLoader::SendProbe()
{
    if (CSlot* slot = m_pSlot.load()) IapSendHubProbe(*slot);
}

void CHubLoader::SendReidentify()
{
    CSlot* slot = m_pSlot.load();
    if (slot == nullptr) return;
    auto lock = slot->LockSend();
    slot->SendShort(kIapFrameKind, 40, 0);
    slot->Flush();
}

bool CHubLoader::IsReady() const
{
    const CSlot* slot = m_pSlot.load();
    return slot != nullptr && slot->m_bReady;
}

void CHubLoader::Dispatch(const CMes& mes)
{
    const HubAddress& a = m_pDevice->m_info.m_hubAddress;
    // Only packets from the device's own UM and slot are handled; the subnet is not compared.
    if (mes.m_nSrcUM != a.UM || mes.m_nSrcSlot != a.Slot) return;
    CSlot* slot = m_pSlot.load();
    LiftUpdateInfo& info = m_pDevice->m_info;
    switch (mes.m_nCmd) {
    // The second processor's version completes an identification that command 8 deferred. Flag 1
    // stops ParseIdentification from asking for it again.
    case 10: {
        int low = 0, high = 0;
        if (!IapHubSecondVersion(mes, low, high)) return;
        ProcessorVersion cpu;
        cpu.m_version.m_nNumbers[3] = low;
        cpu.m_version.m_nNumbers[4] = high;
        cpu.m_nFlag = 1;
        info.SetCpuVersion(2, cpu);
        SetIdentified();
        m_bFrameIdentified = true;
        break;
    }
    case 24: {
        bool ready = false;
        IapHubReady(mes, ready);
        if (slot != nullptr) slot->m_bReady = ready;
        m_bFrameStatus = true;
        break;
    }
    // Without a slot the identification is dropped. Otherwise the type cell and the title are
    // refreshed even when the probe is not yet answered.
    case 8: {
        if (slot == nullptr) return;
        const bool answered = ParseIdentification(mes);
        PostTaskCell(m_pDevice, m_pDevice->GetTypeName(), kCellTypeColumn);
        info.SetTitle(Format(" %s V %d", GetSlotTypeName(slot->m_nType).c_str(), slot->GetVersion()));
        if (answered) {
            SetIdentified();
            m_bFrameIdentified = true;
        }
        break;
    }
    case 14: {
        IapAnswer answer;
        if (!IapFindAnswer(mes, IapCarriage::NodeDevice, answer)) return;
        DeliverAnswer(answer, mes, true);
        break;
    }
    case 31: OnVoiceLink(mes); break;
    default: break;
    }
}

void CHubLoader::OnFrameEnd()
{
    // exchange(false) reads and clears in one step, so each frame's answers reach the pages once;
    // the identification goes only to page m_nIdentPage.
    if (m_bFrameIdentified.exchange(false)) m_pages[m_nIdentPage].OnProbeAnswer();
    // Every probing page: each takes it only on channel 0.
    if (m_bFrameStatus.exchange(false))
        for (CPage& page : m_pages) page.OnProbeAnswer();
}

void CHubLoader::SetIdentified()
{
    m_bIdentified = true;
    m_hIdentified.Set();
}

void CHubLoader::AwaitIdentification(int ms)
{
    // Returns at once when already identified; a negative wait is clamped to 0.
    if (!m_bIdentified) m_hIdentified.Wait(static_cast<uint32_t>(std::max(ms, 0)));
}

bool CHubLoader::ParseIdentification(const CMes& mes)
{
    CSlot* slot = m_pSlot.load();
    LiftUpdateInfo& info = m_pDevice->m_info;
    // Symbols 2 to 4 carry the type and the version's x and y; the slot keeps symbols 3 to 6 as
    // its version.
    const int t = mes.GetData(2), x = mes.GetData(3), y = mes.GetData(4);
    slot->m_nType = t;
    for (int i = 0; i < 4; ++i) slot->m_nVer[i] = mes.GetData(3 + i);

    Version v;
    v.m_nNumbers[3] = x;
    v.m_nNumbers[4] = y;
    v.m_nCount = 4;
    info.SetVersion(v);
    ProcessorVersion cpu1 = info.GetCpuVersion(1);
    // The first processor's version is cleared first, so no number from an earlier identification
    // remains.
    cpu1.m_version = Version();
    cpu1.m_version.m_nNumbers[3] = x;
    cpu1.m_version.m_nNumbers[4] = y;

    // An unknown type leaves the kind, class, type, platform and processor flag as they were.
    if (const HubType* h = FindHubType(t)) {
        m_pDevice->m_nKind = h->kind;
        info.m_nClass = h->cls;
        info.m_nType = h->type;
        if (int platform = PlatformOf(h->rule, x)) info.m_nPlatform = platform;
        info.m_nLocalization = 1;
        cpu1.m_nFlag = 1;
    }
    info.SetCpuVersion(1, cpu1);
    info.m_nAnswerFormat = 3;

    const DeviceKind kind = m_pDevice->m_nKind;
    // The second processor is asked for only on a Dvn, or a Monoblock in slot 7, with platform 2
    // and no version of it yet. The probe then waits for command 10.
    const bool secondCpu = (kind == DeviceKind::Monoblock && info.m_hubAddress.Slot == 7) || kind == DeviceKind::Dvn;
    if (secondCpu && info.m_nPlatform == 2 && info.GetCpuVersion(2).m_nFlag == 0) {
        // Sent from the receive thread: the slot's send lock is taken as by every sender.
        IapSendHubVersionRequest(*slot);
        return false;
    }
    return true;
}
