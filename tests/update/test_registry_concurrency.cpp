/*
 * Checks that the registry holds up under concurrent use. One thread adds 300 link records for
 * lifts, and a second keeps rewriting every lift's title. Two workers repeatedly walk snapshots of
 * the device map, reading descriptions and running slot and hub lookups. The adding thread sets
 * the shared stop flag when it finishes, which ends the other three loops. The final counts then
 * show that every link was added exactly once.
 */
#include "DeviceRegistry.h"
#include "HubDevice.h"
#include "LiftDevice.h"
#include "LinkToDevice.h"
#include "TestServices.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {
// The window adds link rows while the worker walks all records and reads their descriptions,
// and a page thread rewrites what its device reported.
TEST(RegistryConcurrency, AddLinkWhileOthersWalkAndTitlesChange)
{
    CDeviceRegistry r;
    for (int i = 0; i < 20; ++i) {
        auto* lift = Device::Create<LiftDevice>();
        lift->m_info.m_liftAddress = LiftAddress(1, 2, 3, i);
        lift->m_nSource = DeviceSource::Structure;
        r.m_lifts[lift->m_nId] = lift;
        auto* hub = Device::Create<HubDevice>();
        hub->m_info.m_hubAddress = HubAddress(1, 2, i);
        r.m_hubs[hub->m_nId] = hub;
    }
    r.m_devices.Merge(r.m_hubs);
    r.m_devices.Merge(r.m_lifts);
    // Threads pick lifts from this copy of the id and pointer pairs rather than from m_lifts
    // itself.
    const std::vector<std::pair<int32_t, Device*>> devices(r.m_lifts.begin(), r.m_lifts.end());

    constexpr int kLinks = 300;
    std::atomic<bool> stop{false};
    std::thread window([&] {
        for (int n = 0; n < kLinks; ++n) {
            Device* target = devices[n % devices.size()].second;
            // With 20 lifts, n = 0..299 gives slots 1..15 for each lift (n = 45 is lift 5, slot
            // 3), so all 300 target and slot pairs differ.
            const int32_t slot = 1 + n / int(devices.size());
            if (!r.FindLink(target, slot)) r.AddLink(target, slot);
        }
        stop = true;
    });
    std::thread page([&] {
        int n = 0;
        // The do-while gives at least one rewrite pass even if the links finish first.
        do {
            for (const auto& entry : devices)
                static_cast<LiftDevice*>(entry.second)->m_info.SetTitle("ЖТ v1.0." + std::to_string(n));
            ++n;
        } while (!stop);
    });
    std::vector<std::thread> workers;
    std::atomic<size_t> walked{0};
    for (int w = 0; w < 2; ++w)
        workers.emplace_back([&] {
            do {
                for (const auto& [id, record] : r.m_devices.Snapshot()) {
                    if (record->m_nKind == DeviceKind::Link) continue;
                    if (record->m_nKind == DeviceKind::Lift)
                        walked += static_cast<LiftDevice*>(record)->GetDescription().size() > 0;
                    else
                        walked += static_cast<HubDevice*>(record)->GetDescription().size() > 0;
                }
                r.GetLiftsInSlot(1, 2, 3, DeviceSource::Structure);
                r.FindHub(1, 2, 7);
            } while (!stop);
        });
    window.join();
    page.join();
    for (auto& t : workers) t.join();

    // 20 lifts + 20 hubs + 300 links = 340 records.
    EXPECT_EQ(r.m_devices.Size(), devices.size() * 2 + kLinks);
    EXPECT_NE(r.FindLink(devices[0].second, 1), nullptr);
    EXPECT_GT(walked.load(), 0u);
}
}  // namespace
