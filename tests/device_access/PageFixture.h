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
#include "PageSupport.h"
#include "Page.h"
#include "TaskWindow.h"
#include "TestServices.h"
#include "VoiceLinkEvent.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

class PageTest : public testing::Test {
protected:
    RuntimeDirHere runtimeDir;  // page locks in the test's own folder
    void SetUp() override
    {
        CPage::s_hOffGGS.Set();
        VoiceLinkHoldsReleased() = false;  // a transport's disconnect earlier in this process
    }
    void TearDown() override { CPage::s_hOffGGS.Set(); }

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
        SimDevice* device;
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
        SimDevice* device;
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
};
