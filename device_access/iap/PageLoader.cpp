/*
 * Ties nine pages to one device's loader. Each page is numbered and given this loader as owner.
 * Queued packets are drained and dispatched one by one, and each IAP answer is handed to every
 * page, idle pages first. A voice-link start or end moves the slot's mark and the shared event
 * that holds senders back, then wakes the worker. Activation locks on pages 1 to the page count
 * are taken all or none. Page threads call back into the loader until their last act, so the
 * destructor joins each one.
 */
#include "PageLoader.h"

#include "AppLogs.h"

#include "Mes.h"
#include "Slot.h"
#include "UpdatableDevice.h"
#include "WorkerWake.h"

#include <algorithm>

CPageLoader::CPageLoader(UpdatableDevice& device, CDisp& root, const IapTiming& timing, bool liftUnit)
    : m_bLiftUnit(liftUnit), m_root(root), m_device(device), m_timing(timing)
{
    for (int i = 0; i < kPages; ++i) {
        m_pages[i].SetOwner(this);
        m_pages[i].SetNumber(i);
    }
}

CPageLoader::~CPageLoader()
{
    // Page threads use this loader until their last act.
    for (CPage& page : m_pages) page.Join();
}

void CPageLoader::NumberPages()
{
    for (int i = 0; i < kPages; ++i) m_pages[i].SetNumber(i);
}

void CPageLoader::AdoptSlot(CSlot* slot)
{
    std::lock_guard<std::mutex> g(m_voiceLinkLock);
    CSlot* old = m_pSlot.load();
    // This runs under the same lock as OnVoiceLink, so a voice-link packet handled before the swap
    // is copied onto the new slot and one handled after lands on it directly. A null slot clears
    // the pointer without copying.
    if (old != nullptr && slot != nullptr) slot->m_bGGS.store(old->m_bGGS.load());
    m_pSlot.store(slot);
}

void CPageLoader::OnVoiceLink(const CMes& mes)
{
    std::lock_guard<std::mutex> g(m_voiceLinkLock);
    CSlot* slot = m_pSlot.load();
    if (slot == nullptr) return;
    // On value 1 the event is reset before the pages are woken, so a page pulled out of its wait
    // finds senders already held back. Values other than 1 or 2 change no mark but still notify
    // the worker.
    if (mes.m_nLongValue == 1) {
        slot->m_bGGS = true;
        CPage::s_hOffGGS.Reset();
        for (CPage& page : m_pages) page.WakeUp();
    } else if (mes.m_nLongValue == 2) {
        slot->m_bGGS = false;
        CPage::s_hOffGGS.Set();
    }
    WorkerWake().Notify();  // the slot's devices may start, or their notes change
}

void CPageLoader::EndVoiceLink()
{
    std::lock_guard<std::mutex> g(m_voiceLinkLock);
    if (CSlot* slot = m_pSlot.load()) slot->m_bGGS = false;
    CPage::s_hOffGGS.Set();
    WorkerWake().Notify();
}

bool CPageLoader::LockOthers(int ownPage)
{
    // The count is capped at 8: a page count of 12 locks pages 1 to 8, and a count of 0 or less
    // runs no loop and returns true.
    const int count = std::min(m_device.m_info.m_nPageCount.load(), kPages - 1);
    for (int i = 1; i <= count; ++i) {
        if (i == ownPage) continue;
        // If a lock fails, every page locked so far is released. Example: ownPage 2, count 4, and
        // page 3 fails; only page 1 is unlocked, because page 2 is skipped, and the call returns
        // false.
        if (m_pages[i].Lock()) continue;
        for (int j = 1; j < i; ++j)
            if (j != ownPage) m_pages[j].Unlock();
        return false;
    }
    return true;
}

void CPageLoader::UnlockAll()
{
    // This ignores the current page count, so locks taken while the count was larger are still
    // released.
    for (int i = 1; i < kPages; ++i) m_pages[i].Unlock();
}

void CPageLoader::StartErase(int page)
{
    // Only indexes 0 to 8 are accepted. An out-of-range page marks the step failed and leaves
    // m_nCurPage as it was.
    if (!IsPageIndex(page)) {
        FailStart();
        return;
    }
    m_nCurPage = page;
    m_pages[page].StartErase();
}

void CPageLoader::FailStart() { m_device.m_info.m_bFailed = 1; }

void CPageLoader::StartTargetLoad()
{
    const int target = m_device.m_info.m_nTargetPage;
    if (!IsPageIndex(target)) {
        FailStart();
        return;
    }
    m_pages[target].StartLoad();
}

void CPageLoader::OnReceive()
{
    CMes mes;
    // Each packet gets its own catch, so one that throws is counted and the rest of the queue is
    // still handled.
    while (m_mesQueue.Pop(mes)) {
        try {
            Dispatch(mes);
        } catch (...) {
            CountCaught(DispatchSite());
        }
    }
}

void CPageLoader::DeliverAnswer(const IapAnswer& answer, const CMes& mes, bool complete)
{
    // The idle pages take what the answer says of them first: the page that waits for it may
    // end its command at once, and whoever reads the page table then must find it whole.
    bool running[kPages];
    // Whether each page is running is read once, before both passes. A page that ends its command
    // during delivery stays in its first pass, so each page gets the answer exactly once.
    for (int i = 0; i < kPages; ++i) running[i] = m_pages[i].m_dwThreadId.load() != 0;
    for (const bool runningPass : {false, true}) {
        for (int i = 0; i < kPages; ++i) {
            if (running[i] != runningPass) continue;
            if (complete) m_pages[i].OnAnswer(answer, mes);
            else m_pages[i].OnIncompleteAnswer(answer);
        }
    }
}
