#pragma once
#include "HubAddress.h"
#include "LiftAddress.h"
#include "PageRow.h"
#include "ProcessorUpdates.h"
#include "ProcessorVersion.h"
#include "Version.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

struct FirmwareEntry;

// What is known about one device's firmware and its update.
// The title, first title, version, processor versions and page rows are written by page and
// receive threads while the window and the worker read them: they sit behind a leaf lock and
// are read as copies. The identity codes (class, platform, type, localisation) and the flags
// and codes that other threads read without waiting for a command are atomics: a lift unit's
// status answers rewrite the identity on the receive thread at any time, also while the worker
// chooses its firmware. The rest is written by the worker, or by a page thread before it
// reports its command finished.
// A network has tens of thousands of records and most never reach a page command: the page
// rows, the processor versions and each processor's update record are made on their first
// write (rows and versions under the text lock, update records by the worker), and read as
// empty records before it.
class LiftUpdateInfo {
public:
    static constexpr int kPages = 9;
    static constexpr int kProcessors = static_cast<int>(ProcessorUpdates::kSlots);

    LiftUpdateInfo() = default;
    virtual ~LiftUpdateInfo() = default;
    LiftUpdateInfo(const LiftUpdateInfo&) = delete;
    LiftUpdateInfo& operator=(const LiftUpdateInfo&) = delete;

    // The one-line dump of the event log's description lines.
    virtual std::string ToString() const;

    std::string GetTitle() const;
    void SetTitle(std::string title);
    std::string GetFirstTitle() const;
    void SetFirstTitle(std::string title);
    Version GetVersion() const;
    void SetVersion(const Version& version);
    // Page 0 is the boot loader; a page outside 0 to 8 reads as an empty row and is not stored.
    PageRow GetPage(int page) const;
    void SetPage(int page, PageRow row);
    std::array<PageRow, kPages> GetPages() const;
    // Processor slot 0 to 14; another slot reads as an empty record and is not stored.
    ProcessorVersion GetCpuVersion(int slot) const;
    void SetCpuVersion(int slot, const ProcessorVersion& cpu);

    // The load target of the current processor: the first empty page; -1 when none.
    int32_t FindFreePage() const;
    // The page to erase when none is empty: the first one that is not active; -1 when none.
    int32_t FindPageToErase() const;

    int32_t m_nFirstActivePage = -1;  // m_nActivePage at the first successful page initialisation
    Version m_firstVersion;
    std::atomic<int32_t> m_nClass{0};
    std::atomic<int32_t> m_nPlatform{0};
    std::atomic<int32_t> m_nType{0};
    int32_t m_nTypeBeforeActivation = 0;
    ProcessorUpdates m_updates;  // slots 0 to 14, made on first write
    std::atomic<uint8_t> m_nLocalization{0};
    std::atomic<int32_t> m_nActivePage{-1};  // 0 = boot loader
    LiftAddress m_liftAddress;               // all -1 for a node device
    HubAddress m_hubAddress;                 // all -1 for a lift unit
    int32_t m_nDirectNumber = 0;             // 0 = none
    std::atomic<int32_t> m_nPageCount{-1};
    std::atomic<uint8_t> m_bNvram{0};
    FirmwareEntry* m_pLoadEntry = nullptr;
    // 0 unknown, 1 short, 2 extended, 3 extended with per-processor data.
    std::atomic<int32_t> m_nAnswerFormat{0};
    std::atomic<uint8_t> m_bFailed{0};
    // Page operation whose failure sentence a page worker writes:
    // 0 erase and load, 1 load, 2 initialisation, 3 page initialisation.
    std::atomic<int32_t> m_nMode{0};
    int32_t m_nTargetPage = 0;

private:
    mutable std::mutex m_textLock;  // leaf
    std::unique_ptr<std::array<PageRow, kPages>> m_pPages;                  // none before the first row
    std::string m_strTitle;
    std::string m_strFirstTitle;
    Version m_version;
    std::unique_ptr<std::array<ProcessorVersion, kProcessors>> m_pCpuVersions;  // none before the first version
};
