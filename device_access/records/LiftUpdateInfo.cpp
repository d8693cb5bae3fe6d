/*
 * Holds one device's firmware state. The texts, version, page rows and processor versions sit
 * behind m_textLock and are handed out as copies, and the row and version arrays are made on their
 * first write. ToString dumps everything as one log line. FindFreePage and FindPageToErase share
 * one scan that skips the pages a class or platform reserves.
 */
#include "LiftUpdateInfo.h"

#include "Text.h"

std::string LiftUpdateInfo::GetTitle() const
{
    std::lock_guard<std::mutex> g(m_textLock);
    return m_strTitle;
}

void LiftUpdateInfo::SetTitle(std::string title)
{
    std::lock_guard<std::mutex> g(m_textLock);
    m_strTitle = std::move(title);
}

std::string LiftUpdateInfo::GetFirstTitle() const
{
    std::lock_guard<std::mutex> g(m_textLock);
    return m_strFirstTitle;
}

void LiftUpdateInfo::SetFirstTitle(std::string title)
{
    std::lock_guard<std::mutex> g(m_textLock);
    m_strFirstTitle = std::move(title);
}

Version LiftUpdateInfo::GetVersion() const
{
    std::lock_guard<std::mutex> g(m_textLock);
    return m_version;
}

void LiftUpdateInfo::SetVersion(const Version& version)
{
    std::lock_guard<std::mutex> g(m_textLock);
    m_version = version;
}

PageRow LiftUpdateInfo::GetPage(int page) const
{
    // The range is checked before locking; before the first SetPage every page reads as a default
    // row.
    if (page < 0 || page >= kPages) return PageRow();
    std::lock_guard<std::mutex> g(m_textLock);
    return m_pPages ? (*m_pPages)[page] : PageRow();
}

void LiftUpdateInfo::SetPage(int page, PageRow row)
{
    if (page < 0 || page >= kPages) return;
    std::lock_guard<std::mutex> g(m_textLock);
    // The array is made on the first store, under the lock, so records that are never written keep
    // none.
    if (!m_pPages) m_pPages = std::make_unique<std::array<PageRow, kPages>>();
    (*m_pPages)[page] = std::move(row);
}

std::array<PageRow, LiftUpdateInfo::kPages> LiftUpdateInfo::GetPages() const
{
    std::lock_guard<std::mutex> g(m_textLock);
    return m_pPages ? *m_pPages : std::array<PageRow, kPages>{};
}

ProcessorVersion LiftUpdateInfo::GetCpuVersion(int slot) const
{
    if (slot < 0 || slot >= kProcessors) return ProcessorVersion();
    std::lock_guard<std::mutex> g(m_textLock);
    return m_pCpuVersions ? (*m_pCpuVersions)[slot] : ProcessorVersion();
}

void LiftUpdateInfo::SetCpuVersion(int slot, const ProcessorVersion& cpu)
{
    if (slot < 0 || slot >= kProcessors) return;
    std::lock_guard<std::mutex> g(m_textLock);
    if (!m_pCpuVersions) m_pCpuVersions = std::make_unique<std::array<ProcessorVersion, kProcessors>>();
    (*m_pCpuVersions)[slot] = cpu;
}

std::string LiftUpdateInfo::ToString() const
{
    std::string text;
    try {
        // The count is read once, so the header field and the page loop agree.
        const int32_t pageCount = m_nPageCount.load();
        // Layout: header fields and ';', then slot, flag and version for each processor and ';',
        // then one '|' row per page up to the count, capped at 9. A throw keeps what was built so
        // far.
        text = Format("%s,%s,%d,%s,%s,%d,%d,%d,%d,%d,%d,%d,%d,%d;", GetTitle().c_str(), GetFirstTitle().c_str(),
                      m_nFirstActivePage, m_firstVersion.ToString().c_str(), GetVersion().ToString().c_str(), m_nClass.load(),
                      m_nPlatform.load(), m_nType.load(), int(m_nLocalization.load()), pageCount, int(m_bNvram.load()),
                      m_nAnswerFormat.load(), int(m_bFailed.load()), m_nTargetPage);
        for (int i = 0; i < kProcessors; ++i) {
            const ProcessorVersion cpu = GetCpuVersion(i);
            text += Format("%d,%d,%s,", i, int(cpu.m_nFlag), cpu.m_version.ToString().c_str());
        }
        text += ";";
        if (pageCount != -1) {
            const auto pages = GetPages();
            for (int p = 0; p < pageCount && p < kPages; ++p)
                text += Format("|%s,%s,%s,%s,%d", pages[p].m_strName.c_str(), pages[p].m_strHw.c_str(),
                               pages[p].m_strSize.c_str(), pages[p].m_strSw.c_str(), pages[p].m_nState);
        }
    } catch (...) {
    }
    return text;
}

namespace {
// Pages are numbered from 1 (0 is the boot loader); some classes keep page 1 for themselves,
// and class 12 on platform 2 has only pages 2 and 3.
template <class Test>
int32_t ScanPages(int32_t cls, int32_t platform, int32_t pageCount, Test test)
{
    // Platform 2 and classes 1, 2, 3 and 16 start at page 2, all others at page 1; page 0, the
    // boot loader, is never tested.
    const int32_t first = (platform == 2 || cls == 16 || cls == 1 || cls == 2 || cls == 3) ? 2 : 1;
    for (int32_t p = first; p <= pageCount && p < LiftUpdateInfo::kPages; ++p) {
        if (test(p)) return p;
        // Class 12 on platform 2 stops after testing page 3: with page count 8 it tests only pages
        // 2 and 3.
        if (p >= 3 && cls == 12 && platform == 2) break;
    }
    return -1;
}
}  // namespace

int32_t LiftUpdateInfo::FindFreePage() const
{
    const auto pages = GetPages();
    // Row state 2 marks an empty page; for example, class 5 on platform 1 with pages 1 and 2 used
    // and page 3 empty gives 3.
    return ScanPages(m_nClass, m_nPlatform, m_nPageCount.load(), [&](int32_t p) { return pages[p].m_nState == 2; });
}

int32_t LiftUpdateInfo::FindPageToErase() const
{
    const int32_t active = m_nActivePage.load();
    // Example: class 1, active page 2 and page count 4 scan from 2 and return 3; the answer is -1
    // when nothing qualifies, as with a page count of -1.
    return ScanPages(m_nClass, m_nPlatform, m_nPageCount.load(), [&](int32_t p) { return p != active; });
}
