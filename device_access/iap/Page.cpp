/*
 * Runs one IAP page's commands (probe, erase, load, activate and page-table refresh), each on its
 * own thread, and takes the device's answers on the receive thread. Start claims the page with a
 * nonzero thread id, so a page runs one command at a time. ThreadProc runs the command, reports
 * any failure, releases the locks, clears the id and wakes the worker. Every request passes
 * through Send, which records the expected answer under m_answerLock and keeps a copy for resends.
 * WaitAnswer waits on the answer event and resends after timeouts, voice links or incomplete
 * answers. OnAnswer matches answers by channel, kind and page, updates the device's page rows and
 * sets the event.
 */
#include "Page.h"

#include "AppLogs.h"
#include "BadLog.h"
#include "Clock.h"
#include "ErrorXML.h"
#include "FirmwareEntry.h"
#include "IapPayload.h"
#include "IapStatus.h"
#include "IapTiming.h"
#include "Mes.h"
#include "MessageBoxes.h"
#include "NamedLock.h"
#include "PageOwner.h"
#include "Slot.h"
#include "SocLog.h"
#include "SystemError.h"
#include "TaskWindow.h"
#include "Text.h"
#include "UpdatableDevice.h"
#include "VoiceLinkEvent.h"
#include "WorkerWake.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <memory>
#include <sys/stat.h>
#include <system_error>

// One event is shared by all pages; it is set when some slot's voice link ends.
Event& CPage::s_hOffGGS = VoiceLinkEvent();

namespace {
constexpr int kStatusColumn = 2;
constexpr int kUnpackBuffer = 40;

const char* const kNoAnswer = "Устройство не отвечает";
const char* const kNoIap = "Устройство не поддерживает IAP, ";
const char* const kBadAnswer = "Отладка: 1";
const char* const kPagesNotReady = "Страницы не инициализировались.";
const char* const kUnknownError = "Неизвестная ошибка";
const char* const kVoiceLinkLost = "Конец голосовой связи на слоте устройства %s не получен за %s с, запросы продолжены";
constexpr uint64_t kVoiceLinkPollMs = 20;  // how often a held page reads its slot's mark while others' links end

// The failure sentence of the error log, by LiftUpdateInfo::m_nMode.
struct FailureSentence {
    const char* withText;
    const char* unknown;
};
// Indexed by LiftUpdateInfo::m_nMode; Fail clamps the mode into 0..3 before it reads an entry.
const FailureSentence kSentences[4] = {
    {"Отчистка и загрузка прошивки в ЖТ %s не удались, %s",
     "Отчистка и загрузка прошивки в ЖТ %s не удались, неизвестая ошибка"},
    {"Загрузка прошивки в ЖТ %s не удалась, %s", "Загрузка прошивки в ЖТ %s не удалась, неизвестая ошибка"},
    {"Инициализация ЖТ %s не удалась, %s", "Инициализация ЖТ %s не удалась, неизвестая ошибка"},
    {"Инициализация страниц в ЖТ %s не удались, %s", "Инициализация страниц в ЖТ %s не удались, неизвестая ошибка"},
};

// The sentence each command writes when it fails; activation reads as a load.
int ModeOf(int command)
{
    // Activation and loading both map to mode 1, and so does any unknown command.
    switch (command) {
    case CPage::kProbe: return 2;
    case CPage::kErase: return 0;
    case CPage::kRefresh: return 3;
    default: return 1;
    }
}

std::atomic<uint32_t> g_nextThreadId{0};

uint32_t NextThreadId()
{
    uint32_t id;
    // A thread id of 0 marks an idle page, so the counter skips 0 when it wraps.
    do id = ++g_nextThreadId;
    while (id == 0);
    return id;
}

std::string Text(int id) { return GetString(id); }
std::string Num(int n) { return std::to_string(n); }

// A file text of the string table with the path; the system's error is the code.
[[noreturn]] void ThrowFileError(int textId, const std::string& path)
{
    // When errno is 0, EIO takes its place, so the code stays nonzero and ThreadProc logs it with
    // the system error.
    const int err = errno != 0 ? errno : EIO;
    SetLastSystemError(err);
    throw ErrorXML(GetString(textId) + path, err);
}

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;
}  // namespace

CPage::CPage() = default;

CPage::~CPage()
{
    // The running thread is joined before Work is deleted, so the thread never touches freed
    // state.
    Join();
    delete m_pWork.load();
}

CPage::Work& CPage::GetWork()
{
    Work* work = FindWork();
    if (work != nullptr) return *work;
    auto made = std::make_unique<Work>();
    // Two threads may create Work at once. Only one pointer is installed, and the loser's
    // unique_ptr frees its own copy.
    if (m_pWork.compare_exchange_strong(work, made.get(), std::memory_order_acq_rel, std::memory_order_acquire))
        return *made.release();
    return *work;  // another thread's came first
}

void CPage::Join()
{
    Work* work = FindWork();
    if (work == nullptr) return;
    Work& w = *work;
    // A thread cannot join itself, so Join called from the page's own thread returns at once.
    if (w.m_thread.joinable() && w.m_thread.get_id() != std::this_thread::get_id()) w.m_thread.join();
}

bool CPage::Ask(int command)
{
    // Start's result is dropped: asking a page that is already running does nothing.
    Start(command);
    return true;
}

bool CPage::Start(int command)
{
    Work& w = GetWork();
    uint32_t idle = 0;
    // The page is claimed by swapping 0 for a fresh id. A page that already runs a command keeps
    // its id, and Start returns false.
    if (!m_dwThreadId.compare_exchange_strong(idle, NextThreadId())) return false;
    m_nCommand.store(command);
    // The previous command's thread has done its last act; only its return is left.
    if (w.m_thread.joinable()) w.m_thread.join();
    for (;;) {
        try {
            // std::thread throws std::system_error when no thread can be made. The loop then
            // retries every 2 seconds with no limit.
            w.m_thread = std::thread(&CPage::ThreadProc, this, command);
            return true;
        } catch (const std::system_error&) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2000));
        }
    }
}

void CPage::StartErase() { StartLocked(kErase); }

void CPage::StartLoad() { StartLocked(kLoad); }

// A page that is locked, here or by another process, or that still runs a command is busy.
void CPage::StartLocked(int command)
{
    // Lock fails when this page already holds its named lock or when another process holds it.
    // When Start fails after a successful Lock, the lock is released again.
    if (Lock()) {
        if (Start(command)) return;
        Unlock();
    }
    ShowMessageBox(Text(2268), MB_OK | MB_ICONINFORMATION);
    m_pOwner->GetDevice().m_info.m_bFailed = 1;
}

void CPage::StartActivate()
{
    UpdatableDevice& device = m_pOwner->GetDevice();
    LiftUpdateInfo& info = device.m_info;
    if (m_pOwner->IsLiftUnit()) {
        const int w = m_pOwner->GetVersionWord();
        // The question appears only for a lift unit with a known version word, its NVRAM marker
        // on, an answer format other than 3, and the ignore option unchecked. Any answer but Yes
        // marks the device failed and starts nothing.
        if (w != 0 && m_pOwner->GetNvramMarker() == kIapNvramOn && info.m_nAnswerFormat != 3 &&
            !IsIgnoreNvramChecked()) {
            const int lo = w & 0xFF, hi = (w >> 8) & 0xFF;
            const std::string question =
                m_pOwner->GetDevTypeName() + Format(" v%d.%d.%d ", lo / 10, lo % 10, hi) + Text(2286);
            if (ShowMessageBox(question, MB_YESNO | MB_ICONQUESTION) != IDYES) {
                info.m_bFailed = 1;
                return;
            }
        }
    }
    // All other pages must be locked before activating; otherwise this page's own lock is released
    // as well.
    if (!m_pOwner->LockOthers(GetNumber())) {
        Unlock();
        ShowMessageBox(Text(2269), MB_OK | MB_ICONINFORMATION);
        info.m_bFailed = 1;
        return;
    }
    if (!Start(kActivate)) {
        // When Start fails, every page lock taken for the activation is released.
        m_pOwner->UnlockAll();
        ShowMessageBox(Text(2269), MB_OK | MB_ICONINFORMATION);
        info.m_bFailed = 1;
    }
}

void CPage::ThreadProc(int command)
{
    Work& w = GetWork();
    LiftUpdateInfo& info = m_pOwner->GetDevice().m_info;
    info.m_bFailed = 0;
    // The failure flag is cleared and the mode set before the command runs, so Fail picks the
    // sentence that matches this command.
    info.m_nMode = ModeOf(command);
    bool loadComplete = false;
    try {
        RunCommand(command, loadComplete);
    } catch (const ErrorXML& e) {
        // Only errors with a system code are logged here. The commands' own ErrorXML use code 0
        // and are logged by Fail alone.
        if (e.m_nCode != 0) BadLog().LogError(e.m_strText, e.m_nCode);
        Fail(e.m_strText);
    } catch (...) {
        Fail(std::string());
    }
    {
        std::lock_guard<std::mutex> g(w.m_answerLock);
        // Clearing the expected kind and page makes any answer that comes late count as unmatched.
        w.m_nReqKind = 0;
        w.m_nReqPage = 0;
    }
    Unlock();
    if (command == kActivate) m_pOwner->UnlockAll();
    // A load that threw before its last step leaves loadComplete false, which marks the device
    // failed.
    if (command == kLoad && !loadComplete) info.m_bFailed = 1;
    m_llEndTick.store(TickMs());
    m_dwThreadId.store(0);
    // After the last act: the page may be gone once the worker has looked; the signal is not.
    WorkerWake().Notify();
}

// An empty text stands for an exception that is not the program's own.
void CPage::Fail(const std::string& text)
{
    UpdatableDevice& device = m_pOwner->GetDevice();
    PostTaskCell(&device, text.empty() ? kUnknownError : text, kStatusColumn);
    PostTaskErrorImage(&device);
    // The clamp keeps an out-of-range mode from indexing past kSentences.
    const int mode = std::clamp(device.m_info.m_nMode.load(), 0, 3);
    const FailureSentence& s = kSentences[mode];
    const std::string address = device.GetAddressText();
    BadLog().LogError(text.empty() ? FillText(s.unknown, {address}) : FillText(s.withText, {address, text}), -1);
    device.m_info.m_bFailed = 1;
}

void CPage::RunCommand(int command, bool& loadComplete)
{
    switch (command) {
    case kProbe: Probe(); break;
    case kErase: Erase(); break;
    case kActivate: Activate(); break;
    case kLoad: Load(loadComplete); break;
    case kRefresh: Refresh(); break;
    default: break;
    }
}

std::string CPage::AddressText(bool& numberForm, int& number) const
{
    const std::vector<int> a = m_pOwner->GetAddressNumbers();
    std::string text;
    // The numbers are joined with colons; for example, {7, 1, 2, 5} gives "7:1:2:5".
    for (size_t i = 0; i < a.size(); ++i) text += (i ? ":" : "") + Num(a[i]);
    // A first number above kDirectSubNetBase selects the numbered form. For example,
    // kDirectSubNetBase + 3 gives number 3.
    numberForm = !a.empty() && a[0] > LiftAddress::kDirectSubNetBase;
    number = numberForm ? a[0] - LiftAddress::kDirectSubNetBase : 0;
    return text;
}

void CPage::Sleep(int ms) const
{
    if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// ---- commands ----

void CPage::Probe()
{
    Work& w = GetWork();
    const IapTiming& t = m_pOwner->GetTiming();
    // An attempt is counted only after a plain timeout. A wait caused by a voice link repeats the
    // probe without using an attempt.
    for (int a = 0; a < t.nProbeAttempts;) {
        {
            std::lock_guard<std::mutex> g(w.m_answerLock);
            // Channel 0 marks the page as probing, so status answers may wake it.
            w.m_nChannel = 0;
            w.m_bAnswered = false;
            w.m_bResend = false;
            w.m_hAnswer.Reset();
        }
        m_pOwner->SendProbe();
        const WaitEnd end = WaitOnce(TickMs() + static_cast<uint64_t>(t.nProbeWaitMs));
        if (end == WaitEnd::Answer) {
            // Identification on the answer's side may not be finished yet; the owner is given up
            // to one probe wait to complete it.
            m_pOwner->AwaitIdentification(t.nProbeWaitMs);
            break;
        }
        // A link that was on before this attempt has no wake-up left to give: the mark is
        // what tells that the silence was the link's.
        if (end == WaitEnd::VoiceLink || IsHeldByVoiceLink()) {
            WaitGgs();
            continue;
        }
        // The last timed-out attempt throws before the ready check is reached.
        if (a == t.nProbeAttempts - 1) throw ErrorXML(kNoAnswer, 0);
        // A unit that is already ready after a silent attempt ends the loop without an answer.
        if (m_pOwner->IsReady()) break;
        ++a;
    }
    if (!m_pOwner->SupportsIap()) throw ErrorXML(kNoIap + m_pOwner->GetDevice().m_info.GetTitle(), 0);
}

void CPage::Erase()
{
    const int p = GetNumber();
    bool numberForm;
    int number;
    const std::string address = AddressText(numberForm, number);
    // The numbered address form and the plain address form each use their own log text.
    const std::string s = numberForm ? FillText(Text(2214), {Num(number), Num(p)}) : FillText(Text(2291), {address, Num(p)});
    SocLog().Write(s + Text(2216));
    const std::string suffix = FillText(Text(2217), {Num(p)});
    Request(kIapErase, p);
    WaitAnswer(Text(2219) + suffix);
    // Lift units get a pause after the erase before the descriptor is requested.
    if (m_pOwner->IsLiftUnit()) Sleep(m_pOwner->GetTiming().nEraseSettleMs);
    Request(kIapDescriptor, p);
    WaitAnswer(Text(2221) + suffix);
    SocLog().Write(s + Text(2222));
}

void CPage::Activate()
{
    const int p = GetNumber();
    const IapTiming& t = m_pOwner->GetTiming();
    bool numberForm;
    int number;
    const std::string address = AddressText(numberForm, number);
    const std::string s = numberForm ? FillText(Text(2223), {Num(number), Num(p)}) : FillText(Text(2293), {address, Num(p)});
    SocLog().Write(s + Text(2216));
    if (p != 0) PostTaskCell(&m_pOwner->GetDevice(), Text(2225), kStatusColumn);
    Request(kIapActivate, p);
    // Page 0 is the boot loader, and it has its own failure text and a longer pause.
    WaitAnswer(p == 0 ? Text(2226) : Text(2227) + FillText(Text(2217), {Num(p)}));
    Sleep(p == 0 ? t.nActivateBootSettleMs : t.nActivatePageSettleMs);
    // The page table is read again after activation, and then the unit is identified afresh.
    ReadPages();
    m_pOwner->SendReidentify();
    SocLog().Write(s + Text(2222));
}

void CPage::Load(bool& complete)
{
    UpdatableDevice& device = m_pOwner->GetDevice();
    const FirmwareEntry* entry = device.m_info.m_pLoadEntry;
    const std::string path = entry != nullptr ? entry->m_strLocalPath : std::string();
    const int p = GetNumber();
    if (entry == nullptr) throw ErrorXML(Text(2229), 0);
    // A negative size in the entry is rejected before the file is opened.
    if (entry->m_nSize < 0) throw ErrorXML(FillText(Text(46801), {Num(entry->m_nSize)}), 0);

    File file(std::fopen(path.c_str(), "rb"));
    if (!file) ThrowFileError(2229, path);
    struct stat st {};
    if (::fstat(::fileno(file.get()), &st) != 0) ThrowFileError(2234, path);
    if (st.st_size != entry->m_nSize)
        throw ErrorXML(FillText(Text(46800), {Num(static_cast<int>(st.st_size)), Num(entry->m_nSize)}) + path, 0);
    // IapCheckImage rules on the file size and yields the number of fragments to send.
    const IapImageCheck check = IapCheckImage(static_cast<size_t>(st.st_size));
    if (!check.bOk) throw ErrorXML(check.strError, 0);
    const int n = check.nFragments;

    bool numberForm;
    int number;
    const std::string address = AddressText(numberForm, number);
    const std::string s = numberForm ? FillText(Text(2232), {Num(number), Num(p), path})
                                     : FillText(Text(2292), {device.GetTypeName(), address, Num(p), path});
    SocLog().Write(s + Text(2216));

    uint8_t buf[kIapFragmentBytes];
    for (int i = 0; i < n; ++i) {
        const size_t got = std::fread(buf, 1, sizeof buf, file.get());
        if (std::ferror(file.get())) ThrowFileError(2234, path);
        // Each fragment must be full; a short read before n fragments are sent is an error.
        if (got < sizeof buf) throw ErrorXML(Text(2235), 0);
        // Progress is posted after every 32nd fragment. For example, with n = 100, it appears
        // after fragments 32, 64 and 96.
        if ((i + 1) % 32 == 0) PostTaskCell(&device, FillText(Text(2236), {Num(i + 1), Num(n)}), kStatusColumn);
        // Fragments go out one at a time; each waits for its acknowledgement, and only the last
        // carries the last flag.
        SendFragment(buf, p, i, i == n - 1);
        WaitAnswer(FillText(Text(2237), {Num(p), Num(i + 1)}));
    }
    // The file is closed before the closing page-state and descriptor requests.
    file.reset();

    PostTaskCell(&device, Text(2220), kStatusColumn);
    Request(kIapPageState, p);
    WaitAnswer(Text(2239) + FillText(Text(2238), {Num(p)}));
    if (m_pOwner->IsLiftUnit()) Sleep(m_pOwner->GetTiming().nLoadStateSettleMs);
    PostTaskCell(&device, Text(2241), kStatusColumn);
    Request(kIapDescriptor, p);
    WaitAnswer(Text(2242) + FillText(Text(2240), {Num(p)}));
    SocLog().Write(s + Text(2222));
    complete = true;
}

void CPage::Refresh()
{
    // A refresh sends its page-state request for page 0.
    Request(kIapPageState, 0);
    WaitAnswer(Text(2212));
    if (m_pOwner->IsLiftUnit()) Sleep(m_pOwner->GetTiming().nRefreshStateSettleMs);
    ReadPages();
}

void CPage::ReadPages()
{
    Work& w = GetWork();
    LiftUpdateInfo& info = m_pOwner->GetDevice().m_info;
    Event* ready = m_pOwner->GetPagesReady();
    // The ready event is reset before the request, so only a set caused by this answer counts. An
    // owner with no event skips the wait.
    if (ready != nullptr) ready->Reset();
    Request(kIapModuleParams, 0);
    WaitAnswer(Text(2208));
    if (ready != nullptr && !ready->Wait(static_cast<uint32_t>(m_pOwner->GetTiming().nPagesReadyWaitMs)))
        throw ErrorXML(kPagesNotReady, 0);

    int count = info.m_nPageCount;
    // A page count above kIapMaxPage is logged and cut to kIapMaxPage.
    if (count > kIapMaxPage) {
        BadLog().Write(FillText(Text(46802), {Num(count), Num(kIapMaxPage)}) + m_pOwner->GetDevice().GetAddressText());
        count = kIapMaxPage;
    }
    // The progress texts replace the running page's own row text; afterwards the row shows
    // what the answers last said of it.
    const int ownPage = GetNumber();
    const PageRow before = info.GetPage(ownPage);
    {
        std::lock_guard<std::mutex> g(w.m_answerLock);
        // The own row text is saved, and the descriptor answers below may overwrite it with fresh
        // values.
        w.m_strOwnRowText = ownPage == 0 ? before.m_strHw : before.m_strSize;
    }
    for (int i = 1; i <= count; ++i) {
        SetOwnRowText(FillText(Text(2270), {Num(i)}));
        Request(kIapDescriptor, i);
        WaitAnswer(Text(2210) + FillText(Text(2209), {Num(i)}));
    }
    // The loop has replaced the row text with progress; the last known text is put back.
    if (count >= 1) {
        std::string last;
        {
            std::lock_guard<std::mutex> g(w.m_answerLock);
            last = w.m_strOwnRowText;
        }
        SetOwnRowText(last);
    }
}

// Page 0 shows progress in its row's hardware text, the others in their size text.
void CPage::SetOwnRowText(const std::string& text)
{
    LiftUpdateInfo& info = m_pOwner->GetDevice().m_info;
    const int own = GetNumber();
    PageRow row = info.GetPage(own);
    (own == 0 ? row.m_strHw : row.m_strSize) = text;
    info.SetPage(own, row);
}

// ---- sending and waiting ----

void CPage::Request(int kind, int page)
{
    // The owner may act before a page-state request; for a lift unit, it sends a probe.
    if (kind == kIapPageState) m_pOwner->BeforePageState();
    uint8_t body[kIapRequestSymbols];
    // IapMakeRequest fails for a page outside its range, and that page's range text becomes the
    // error.
    if (!IapMakeRequest(kind, page, body)) throw ErrorXML(IapPageRangeText(page), 0);
    Send(body, kIapRequestSymbols);
}

void CPage::SendFragment(const uint8_t* data, int page, int fragment, bool last)
{
    Work& w = GetWork();
    uint8_t body[kIapFragmentSymbols];
    if (!IapMakeFragment(page, fragment, last, data, body)) throw ErrorXML(IapPageRangeText(page), 0);
    {
        std::lock_guard<std::mutex> g(w.m_answerLock);
        // The acknowledgement is reset to -1 before the send, so an acknowledgement left over from
        // an earlier fragment cannot pass for this one.
        w.m_nAckFragment = -1;
    }
    // The fragment number and last flag are kept for WaitAnswer's IapCheckAck.
    w.m_nSentFragment = fragment;
    w.m_bLastFragment = last;
    Send(body, kIapFragmentSymbols);
}

void CPage::Send(const uint8_t* body, int n)
{
    Work& w = GetWork();
    // The event is reset before the voice-link check: a link that starts after the check
    // still finds its wake-up in place.
    {
        std::lock_guard<std::mutex> g(w.m_answerLock);
        w.m_bAnswered = false;
        w.m_hAnswer.Reset();
    }
    WaitGgs();
    // Set before the request leaves: an answer can come back before SendIap returns.
    {
        std::lock_guard<std::mutex> g(w.m_answerLock);
        // Channel 17 marks a waiting request. Only answers on channel 17 with the stored kind and
        // page are matched.
        w.m_nChannel = 17;
        w.m_nReqKind = n > 0 ? IapStoredKind(body) : 0;
        w.m_nReqPage = n > 1 ? IapStoredPage(body) : 0;
        w.m_bAnswered = w.m_bDistorted = w.m_bError = w.m_bResend = false;
    }
    // What is kept for a resend never runs past its buffer.
    const int kept = std::clamp(n, 0, kRequestKeep);
    // A body that already is the kept buffer is not copied onto itself.
    if (body != w.m_request) std::copy(body, body + kept, w.m_request);
    w.m_nRequestLen = kept;
    m_pOwner->SendIap(body, n);
}

void CPage::Resend()
{
    Work& w = GetWork();
    // Resend works from a local copy, because Send rewrites m_request.
    uint8_t copy[kRequestKeep];
    const int n = w.m_nRequestLen;
    std::copy(w.m_request, w.m_request + n, copy);
    Send(copy, n);
}

bool CPage::IsHeldByVoiceLink() const
{
    const CSlot* slot = m_pOwner->GetSlot();
    return slot != nullptr && slot->m_bGGS && !VoiceLinkHoldsReleased();
}

// The shared event says only that some link ended: the own slot's mark is read again after
// every wake-up. A link whose end never comes is given up after the timing table's hold.
void CPage::WaitGgs()
{
    if (!IsHeldByVoiceLink()) return;
    const int holdMs = m_pOwner->GetTiming().nVoiceLinkHoldMs;
    // A negative hold counts as 0, so the first check in the loop gives the link up at once.
    const uint64_t deadline = TickMs() + static_cast<uint64_t>(std::max(holdMs, 0));
    while (IsHeldByVoiceLink()) {
        const uint64_t now = TickMs();
        if (now >= deadline) {
            BadLog().Write(FillText(kVoiceLinkLost, {m_pOwner->GetDevice().GetAddressText(), Num(holdMs / 1000)}));
            // A link that has not ended by the deadline is ended by the owner, and requests go on.
            m_pOwner->EndVoiceLink();
            return;
        }
        // Each wait lasts at most 20 ms, so the slot's mark is read again often even while other
        // links end.
        const uint32_t left = static_cast<uint32_t>(std::min<uint64_t>(deadline - now, kVoiceLinkPollMs));
        // Set while another slot's link is over: wait a little before the mark is read again.
        if (s_hOffGGS.Wait(left) && IsHeldByVoiceLink()) Sleep(static_cast<int>(left));
    }
}

CPage::WaitEnd CPage::WaitOnce(uint64_t deadline)
{
    Work& w = GetWork();
    for (;;) {
        const uint64_t now = TickMs();
        const uint32_t left = now < deadline ? static_cast<uint32_t>(deadline - now) : 0;
        // The event was not set before the deadline, so this counts as a timeout.
        if (!w.m_hAnswer.Wait(left)) return WaitEnd::Timeout;
        {
            std::lock_guard<std::mutex> g(w.m_answerLock);
            if (w.m_bAnswered) return WaitEnd::Answer;
        }
        // A set event without an answer while the slot is held by a voice link reports the link.
        if (IsHeldByVoiceLink()) return WaitEnd::VoiceLink;
        std::lock_guard<std::mutex> g(w.m_answerLock);
        // Any other wake-up (for example, from WakeUp) is cleared unless an answer has arrived
        // meanwhile, and the wait goes on.
        if (!w.m_bAnswered) w.m_hAnswer.Reset();
    }
}

void CPage::WaitAnswer(const std::string& failure)
{
    Work& w = GetWork();
    const IapTiming& t = m_pOwner->GetTiming();
    for (int a = 0; a < t.nRequestAttempts;) {
        WaitEnd end = WaitOnce(TickMs() + static_cast<uint64_t>(t.nRequestWaitMs));
        if (end == WaitEnd::VoiceLink) {
            // The answer may come in while the link holds the slot: it still answers the
            // request, and sending again would repeat a last fragment or an erase that the
            // device has already carried out.
            WaitGgs();
            bool answered;
            {
                std::lock_guard<std::mutex> g(w.m_answerLock);
                answered = w.m_bAnswered;
            }
            if (!answered) {
                // A resend after a voice link uses no attempt.
                Resend();  // not an attempt
                continue;
            }
            end = WaitEnd::Answer;
        }
        if (end == WaitEnd::Answer) {
            bool bad, resend;
            int kind, ack;
            {
                std::lock_guard<std::mutex> g(w.m_answerLock);
                bad = w.m_bDistorted || w.m_bError;
                resend = w.m_bResend;
                kind = w.m_nReqKind;
                ack = w.m_nAckFragment;
            }
            // A distorted or error answer fails the command at once, without a resend.
            if (bad) throw ErrorXML(kBadAnswer, 0);
            if (!resend) {
                // Only write answers carry an acknowledgement to check; any other answer ends the
                // wait.
                if (kind != kIapWrite) return;
                int expected = 0;
                switch (IapCheckAck(w.m_nSentFragment, w.m_bLastFragment, ack, expected)) {
                case IapAck::Accepted: return;
                case IapAck::Broken: throw ErrorXML(IapAckBrokenText(expected, ack), 0);
                // A stale acknowledgement uses no attempt; the loop waits again for the next one.
                case IapAck::Stale: {
                    // Unless the next acknowledgement has come in meanwhile, wait for it.
                    std::lock_guard<std::mutex> g(w.m_answerLock);
                    if (w.m_nAckFragment == ack) {
                        w.m_bAnswered = false;
                        w.m_hAnswer.Reset();
                    }
                    continue;
                }
                }
            }
        }
        // Timeouts and resend requests lead to a resend unless this was the last attempt. After
        // the last attempt the command fails.
        if (a < t.nRequestAttempts - 1) Resend();
        ++a;
    }
    throw ErrorXML(failure, 0);
}

// ---- answers (receive thread) ----

// A page that was never used has sent nothing: it takes probe answers (channel 0) and is
// answered by nothing, and no thread waits on it.

int CPage::GetChannel() const
{
    const Work* work = FindWork();
    if (work == nullptr) return 0;
    const Work& w = *work;
    std::lock_guard<std::mutex> g(w.m_answerLock);
    return w.m_nChannel;
}

void CPage::WakeUp()
{
    if (Work* work = FindWork()) work->m_hAnswer.Set();
}

void CPage::OnProbeAnswer()
{
    Work* work = FindWork();
    if (work == nullptr) return;
    Work& w = *work;
    std::lock_guard<std::mutex> g(w.m_answerLock);
    // Only a probing page takes the probe's answer.
    if (w.m_nChannel != 0) return;
    w.m_bAnswered = true;
    w.m_hAnswer.Set();
}

void CPage::OnIncompleteStatus()
{
    Work* work = FindWork();
    if (work == nullptr) return;
    Work& w = *work;
    std::lock_guard<std::mutex> g(w.m_answerLock);
    // The resend flag is set without waking the page.
    if (w.m_nChannel == 0) w.m_bResend = true;
}

void CPage::OnIncompleteAnswer(const IapAnswer& answer)
{
    Work* work = FindWork();
    if (work == nullptr) return;
    Work& w = *work;
    std::lock_guard<std::mutex> g(w.m_answerLock);
    // An incomplete answer to the waiting request marks it answered with a resend wanted, so
    // WaitAnswer sends it again.
    if (w.m_nChannel != 17 || answer.nKind != w.m_nReqKind || answer.nPage != w.m_nReqPage) return;
    w.m_bResend = true;
    w.m_bAnswered = true;
    w.m_hAnswer.Set();
}

void CPage::OnAnswer(const IapAnswer& answer, const CMes& packet)
{
    uint8_t bytes[kUnpackBuffer];
    // At most 40 unpacked bytes are kept from the packet.
    const int n = packet.Unpack(bytes, sizeof bytes);
    Work* work = FindWork();
    if (work == nullptr) {
        TakeUnasked(answer, bytes, n, nullptr);
        return;
    }
    Work& w = *work;
    std::string logText;
    {
        std::lock_guard<std::mutex> g(w.m_answerLock);
        const bool matched = w.m_nChannel == 17 && answer.nKind == w.m_nReqKind && answer.nPage == w.m_nReqPage;
        if (!matched) {
            // Unmatched answers go to TakeUnasked, and the waiting thread, if any, is not woken.
            TakeUnasked(answer, bytes, n, &w);
            return;
        }
        w.m_bError = answer.bError;
        if (answer.bError) {
            logText = IapKindErrorText(answer.nKind) + IapErrorDetail(answer.nErrorCode);
        } else if (answer.nKind == kIapModuleParams) {
            IapModuleParams params;
            if (!IapParseModuleParams(bytes, n, params)) {
                w.m_bDistorted = true;
                logText = IapDistortedText(answer.nKind);
            } else {
                // Only page 0 writes its boot hardware and software numbers into its own row.
                ApplyModuleParams(params, GetNumber() == 0, &w);
                if (Event* ready = m_pOwner->GetPagesReady()) ready->Set();
            }
        } else if (answer.nKind == kIapDescriptor) {
            // A descriptor under 16 bytes is distorted. A longer one updates a row only for the
            // page's own number, from 1 to 8.
            if (n < 16) {
                w.m_bDistorted = true;
                logText = IapDistortedText(answer.nKind);
            } else if (answer.nPage >= 1 && answer.nPage <= 8 && answer.nPage == GetNumber()) {
                ParseDescriptor(bytes, n, &w);
            }
        }
        // The acknowledged fragment is stored for every write answer, including error answers.
        if (answer.nKind == kIapWrite) w.m_nAckFragment = answer.nFragment;
        // The reason is in the error log before the waiting page sees the failure (the log's
        // lock is a leaf).
        if (!logText.empty()) BadLog().LogHex(logText, packet.m_Sym, static_cast<size_t>(std::max(packet.m_nCount, 0)));
        w.m_bAnswered = true;
        w.m_hAnswer.Set();
    }
}

// A late or unasked answer still updates the table of an idle page.
void CPage::TakeUnasked(const IapAnswer& answer, const uint8_t* bytes, int n, Work* work)
{
    // A running page and error answers leave the tables alone.
    if (m_dwThreadId.load() != 0 || answer.bError) return;
    IapModuleParams params;
    if (answer.nKind == kIapModuleParams && GetNumber() == 0 && IapParseModuleParams(bytes, n, params))
        ApplyModuleParams(params, true, work);
    if (answer.nKind == kIapDescriptor && answer.nPage >= 1 && answer.nPage <= 8 && answer.nPage == GetNumber())
        ParseDescriptor(bytes, n, work);
}

void CPage::ApplyModuleParams(const IapModuleParams& params, bool ownRow, Work* work)
{
    LiftUpdateInfo& info = m_pOwner->GetDevice().m_info;
    info.m_nPageCount = params.nPageCount;
    info.m_nActivePage = params.nActivePage;
    // Every page updates the module's page count and active page, but only the own row of page 0
    // gets the boot numbers.
    if (!ownRow) return;
    PageRow row = info.GetPage(GetNumber());
    row.m_strHw = Num(params.nBootHw);
    row.m_strSw = Num(params.nBootSw);
    info.SetPage(GetNumber(), row);
    // Page 0 keeps the new hardware text as its saved row text, so ReadPages restores it.
    if (GetNumber() == 0 && work != nullptr) work->m_strOwnRowText = row.m_strHw;
}

void CPage::ParseDescriptor(const uint8_t* bytes, int n, Work* work)
{
    IapPageDescriptor d;
    // A descriptor that does not parse leaves the row unchanged.
    if (!IapParseDescriptor(bytes, n, d)) return;
    const IapPageRowTexts texts = IapDescriptorRow(d);
    LiftUpdateInfo& info = m_pOwner->GetDevice().m_info;
    PageRow row = info.GetPage(GetNumber());
    row.m_strSize = texts.strSize;
    row.m_strHw = texts.strHw;
    row.m_strSw = texts.strSw;
    if (texts.bSetName) row.m_strName = texts.strName;
    row.m_nState = texts.nState;
    info.SetPage(GetNumber(), row);
    // The saved row text follows the newest answer, in the same field that SetOwnRowText writes.
    if (work != nullptr) work->m_strOwnRowText = GetNumber() == 0 ? row.m_strHw : row.m_strSize;
}

// ---- locks ----

std::string CPage::GetLockName() const
{
    const std::vector<int> a = m_pOwner->GetAddressNumbers();
    std::string name = "{8497D228-56ED-4e2d-9568-C91A2E3D2589_";
    // The address numbers and the page number are joined with underscores; for example, {1, 2, 3,
    // 4} for page 5 ends in "1_2_3_4_5}". Owners that are not lift units get an extra underscore
    // before the brace.
    for (int v : a) name += Num(v) + "_";
    name += Num(GetNumber());
    if (!m_pOwner->IsLiftUnit()) name += "_";
    return name + "}";
}

bool CPage::Lock()
{
    Work& w = GetWork();
    std::lock_guard<std::mutex> g(w.m_lockGuard);
    // A page that already holds its named lock counts as busy, so a second locked start fails.
    if (w.m_hLock) return false;
    auto lock = std::make_unique<NamedLock>(GetLockName());
    // A lock that cannot be taken, here or in another process, is dropped, and the page stays
    // unlocked.
    if (!lock->TryLock()) return false;
    w.m_hLock = std::move(lock);
    return true;
}

void CPage::Unlock()
{
    Work* work = FindWork();
    if (work == nullptr) return;
    Work& w = *work;
    std::lock_guard<std::mutex> g(w.m_lockGuard);
    // Releasing drops the named lock; a page that never made Work has nothing to release.
    w.m_hLock.reset();
}

bool CPage::IsLocked() const
{
    const Work* work = FindWork();
    if (work == nullptr) return false;
    const Work& w = *work;
    std::lock_guard<std::mutex> g(w.m_lockGuard);
    // A page with no Work was never locked.
    return w.m_hLock != nullptr;
}
