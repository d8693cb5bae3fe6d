/*
 * Two race tests on the lift and node device records. In the first, one writer thread rewrites
 * titles, versions, page rows, kinds, states and the attention text while three readers keep
 * building descriptions and info strings; the readers stop once the writer sets the stop flag. In
 * the second, four threads look up processor slot 14 at once while a fifth reads it through a
 * const reference. Both tests then check the final values, and the second also checks that every
 * lookup found one shared record.
 */
#include "FirmwareEntry.h"
#include "HubDevice.h"
#include "LiftDevice.h"
#include "TestServices.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {
// Page threads rewrite what a device reported while the window builds its tool tips.
TEST(DeviceRecordConcurrency, DescriptionsWhileTitlesAreRewritten)
{
    FirmwareEntry entry;
    entry.m_strUrl = "http://fw.example/upload/a.bin";
    FirmwareSelection selection;
    selection[0] = &entry;
    LiftDevice lift;
    HubDevice hub;
    std::atomic<bool> stop{false};

    std::thread writer([&] {
        Version v;
        for (int n = 0; n < 2000; ++n) {
            // An odd n adds the " User NVRAM" suffix, so the last round, n = 1999, leaves the
            // title that is checked at the end.
            const std::string title = "ЖТ v1.2." + std::to_string(n) + (n % 2 ? " User NVRAM" : "");
            lift.m_info.SetTitle(title);
            hub.m_info.SetTitle(title);
            v.m_nNumbers[4] = n;
            hub.m_info.SetVersion(v);
            hub.m_info.SetPage(n % 9, {std::to_string(n), "1", "2", "APP", 3});
            hub.m_info.m_nPageCount = 9;
            lift.m_info.m_bNvram = uint8_t(n % 2);
            lift.m_info.m_nAnswerFormat = 1 + n % 3;
            hub.m_nKind = n % 2 ? DeviceKind::Dvn : DeviceKind::Frm;
            lift.m_nState = n % 2 ? DeviceState::Initialising : DeviceState::Initialised;
            lift.SetAttention("страница " + std::to_string(n));
            // The selection is attached halfway through, so the final description must show the
            // firmware URL of selection slot 0, reported as processor 1.
            if (n == 1000) lift.m_pSelection = &selection;
        }
        stop = true;
    });
    std::vector<std::thread> readers;
    std::atomic<size_t> seen{0};
    for (int r = 0; r < 3; ++r)
        readers.emplace_back([&] {
            while (!stop) {
                const std::string text = lift.GetDescription() + hub.GetDescription() + hub.m_info.ToString() +
                                         lift.GetAttention();
                seen += text.empty() ? 0 : 1;
            }
        });
    writer.join();
    for (auto& t : readers) t.join();
    EXPECT_NE(lift.GetDescription().find("Для процессора 1: адрес прошивки - http://fw.example/upload/a.bin"),
              std::string::npos);
    EXPECT_EQ(hub.m_info.GetTitle(), "ЖТ v1.2.1999 User NVRAM");
}

// A processor slot's record is made once, also when several threads reach it first at once,
// while readers see either the empty record or the one made.
TEST(DeviceRecordConcurrency, ProcessorSlotMadeOnceByRacingThreads)
{
    // Fifty fresh devices repeat the race, because a single round may not interleave the threads.
    for (int round = 0; round < 50; ++round) {
        LiftDevice lift;
        ProcessorUpdates& u = lift.m_info.m_updates;
        // The const path must not create the record: whether it finds no record yet or the one
        // just made, m_nTargetPage reads -1, so odd stays 0.
        const ProcessorUpdates& read = u;
        std::atomic<bool> go{false};
        std::vector<ProcessorUpdate*> made(4, nullptr);
        std::vector<std::thread> threads;
        for (size_t t = 0; t < made.size(); ++t)
            threads.emplace_back([&, t] {
                while (!go.load()) std::this_thread::yield();
                // Each racer stores the address the non-const lookup returns, and all four must be
                // the same.
                made[t] = &u[14];
            });
        std::atomic<int> odd{0};
        threads.emplace_back([&] {
            while (!go.load()) std::this_thread::yield();
            for (int n = 0; n < 100; ++n)
                if (read[14].m_nTargetPage != -1) odd.fetch_add(1);
        });
        // All threads spin on go, so the lookups start as close together as the scheduler allows.
        go.store(true);
        for (auto& t : threads) t.join();
        for (ProcessorUpdate* p : made) EXPECT_EQ(p, made[0]);
        EXPECT_EQ(&read[14], made[0]);
        EXPECT_EQ(odd.load(), 0);
    }
}
}  // namespace
