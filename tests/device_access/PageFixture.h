#pragma once
// Shared set-up of the page worker and loader tests: logs, message boxes, a recording main
// window, page locks in the test's own folder and protocol times scaled down.
#include "Clock.h"
#include "FakeNetwork.h"
#include "FirmwareEntry.h"
#include "HubDevice.h"
#include "HubLoader.h"
#include "IapTiming.h"
#include "LiftDevice.h"
#include "LiftLoader.h"
#include "Page.h"
#include "TaskWindow.h"
#include "TestServices.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

class RecordingTaskWindow : public TaskWindow {
public:
    struct Cell {
        const Device* key;
        std::string text;
        int column;
    };
    RecordingTaskWindow() { SetTaskWindow(this); }
    ~RecordingTaskWindow() override { SetTaskWindow(nullptr); }
    void PostTaskCell(const Device* key, const std::string& text, int column) override
    {
        std::lock_guard<std::mutex> g(m_mutex);
        m_cells.push_back({key, text, column});
    }
    void PostTaskImage(const Device* key, int image) override
    {
        std::lock_guard<std::mutex> g(m_mutex);
        m_images.push_back({key, image});
    }
    int ErrorImage() const override { return 142; }
    bool IsIgnoreNvramChecked() const override { return ignoreNvram; }

    std::vector<std::string> Texts(int column) const
    {
        std::lock_guard<std::mutex> g(m_mutex);
        std::vector<std::string> out;
        for (const Cell& c : m_cells)
            if (c.column == column) out.push_back(c.text);
        return out;
    }
    std::string LastText(int column) const
    {
        const auto t = Texts(column);
        return t.empty() ? std::string() : t.back();
    }
    size_t ErrorImages() const
    {
        std::lock_guard<std::mutex> g(m_mutex);
        return m_images.size();
    }
    bool ignoreNvram = false;

private:
    mutable std::mutex m_mutex;
    std::vector<Cell> m_cells;
    std::vector<std::pair<const Device*, int>> m_images;
};

// Times a hundred or more times shorter than the devices' own.
inline IapTiming FastTiming()
{
    IapTiming t;
    t.nProbeWaitMs = 150;
    t.nRequestWaitMs = 400;
    t.nPagesReadyWaitMs = 400;
    t.nEraseSettleMs = 2;
    t.nLoadStateSettleMs = 2;
    t.nRefreshStateSettleMs = 1;
    t.nActivateBootSettleMs = 5;
    t.nActivatePageSettleMs = 3;
    return t;
}

// Polls until the page is idle; false after the limit.
inline bool WaitIdle(const CPage& page, int limitMs = 20000)
{
    const uint64_t end = TickMs() + static_cast<uint64_t>(limitMs);
    while (page.m_dwThreadId.load() != 0) {
        if (TickMs() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

inline bool Contains(const std::vector<std::string>& lines, const std::string& part)
{
    for (const auto& l : lines)
        if (l.find(part) != std::string::npos) return true;
    return false;
}

class PageTest : public testing::Test {
protected:
    void SetUp() override
    {
        char cwd[4096];
        ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
        const char* old = std::getenv("XDG_RUNTIME_DIR");
        m_oldRuntime = old ? old : "";
        m_hadRuntime = old != nullptr;
        setenv("XDG_RUNTIME_DIR", cwd, 1);
        CPage::s_hOffGGS.Set();
    }
    void TearDown() override
    {
        CPage::s_hOffGGS.Set();
        if (m_hadRuntime)
            setenv("XDG_RUNTIME_DIR", m_oldRuntime.c_str(), 1);
        else
            unsetenv("XDG_RUNTIME_DIR");
    }

    // A lift unit record with its loader attached to the fake network.
    struct Lift {
        Lift() = default;
        Lift(Lift&&) = default;
        ~Lift()
        {
            if (loader) net->Detach(loader.get());
        }
        FakeNetwork* net = nullptr;
        std::unique_ptr<LiftDevice> record;
        std::unique_ptr<CLiftLoader> loader;
        FakeLift* device;
        CPage& Page(int i) { return loader->m_pages[i]; }
        LiftUpdateInfo& Info() { return record->m_info; }
    };
    Lift MakeLift(const LiftAddress& a, const IapTiming& t = FastTiming())
    {
        Lift l;
        l.net = &net;
        l.device = &net.AddLift(a);
        l.record = std::make_unique<LiftDevice>();
        l.record->m_info.m_liftAddress = a;
        l.loader = std::make_unique<CLiftLoader>(l.record.get(), net, t);
        net.Attach(l.loader.get());
        return l;
    }
    struct Hub {
        Hub() = default;
        Hub(Hub&&) = default;
        ~Hub()
        {
            if (loader) net->Detach(loader.get());
        }
        FakeNetwork* net = nullptr;
        std::unique_ptr<HubDevice> record;
        std::unique_ptr<CHubLoader> loader;
        FakeHub* device;
        CPage& Page(int i) { return loader->m_pages[i]; }
        LiftUpdateInfo& Info() { return record->m_info; }
    };
    Hub MakeHub(const HubAddress& a, const IapTiming& t = FastTiming())
    {
        Hub h;
        h.net = &net;
        h.device = &net.AddHub(a);
        h.record = std::make_unique<HubDevice>();
        h.record->m_info.m_hubAddress = a;
        h.loader = std::make_unique<CHubLoader>(h.record.get(), net, t);
        net.Attach(h.loader.get());
        return h;
    }
    // An image file of n bytes whose bytes count up, with its catalogue entry.
    FirmwareEntry* MakeImage(const std::string& path, int n)
    {
        std::string bytes(static_cast<size_t>(n), '\0');
        for (int i = 0; i < n; ++i) bytes[static_cast<size_t>(i)] = static_cast<char>((i * 7 + 3) & 0xFF);
        WriteFile(path, bytes);
        m_entries.push_back(std::make_unique<FirmwareEntry>());
        m_entries.back()->m_strLocalPath = path;
        m_entries.back()->m_nSize = n;
        return m_entries.back().get();
    }
    static std::vector<uint8_t> FileBytes(const std::string& path)
    {
        const std::string s = ReadFile(path);
        return std::vector<uint8_t>(s.begin(), s.end());
    }

    TestLogs logs;
    RecordingMessageBoxes boxes;
    RecordingTaskWindow window;
    FakeNetwork net;
    std::vector<std::unique_ptr<FirmwareEntry>> m_entries;

private:
    std::string m_oldRuntime;
    bool m_hadRuntime = false;
};
