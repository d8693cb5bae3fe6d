/*
 * Checks CDeviceRegistry queries on a registry the fixture fills by hand. Lifts and hubs are
 * created with Device::Create and stored in r.m_lifts and r.m_hubs under their m_nId. Records
 * returns a map's values in key order and checks each key against the record's own id. Lift
 * queries match the given address parts and the source. FindLift also applies the direct-number
 * rule. Hub queries ignore the source, and links are found only by target and slot. The last two
 * tests check that the device-table lock records its owner and refuses a second take by the
 * holder.
 */
#include "DeviceRegistry.h"
#include "HubDevice.h"
#include "LiftDevice.h"
#include "LinkToDevice.h"
#include "TestServices.h"

#include <gtest/gtest.h>

#include <climits>
#include <thread>
#include <vector>

namespace {
constexpr DeviceSource kConsole = DeviceSource::Structure;
constexpr DeviceSource kServer = DeviceSource::DispatchServer;

// A registry filled by hand the way the device-list build fills it (Init, which reads the
// configuration sources, is tested against the simulator in test_registry_sources.cpp).
class RegistryTest : public testing::Test {
protected:
    LiftDevice* Lift(LiftAddress address, DeviceSource source, int32_t directNumber = 0)
    {
        auto* lift = Device::Create<LiftDevice>();
        EXPECT_TRUE(LiftAddress::ApplyDirectNumber(address, directNumber, lift->m_info.m_liftAddress));
        lift->m_info.m_nDirectNumber = directNumber;
        lift->m_nSource = source;
        r.m_lifts[lift->m_nId] = lift;
        return lift;
    }

    HubDevice* Hub(HubAddress address)
    {
        auto* hub = Device::Create<HubDevice>();
        hub->m_info.m_hubAddress = address;
        hub->m_nSource = kConsole;
        r.m_hubs[hub->m_nId] = hub;
        return hub;
    }

    // Returns the records in map order. The expectations list them in creation order.
    static std::vector<Device*> Records(const DeviceMap& map)
    {
        std::vector<Device*> out;
        for (const auto& [id, record] : map) {
            EXPECT_EQ(id, record->m_nId);
            out.push_back(record);
        }
        return out;
    }

    // Each test gets a fresh registry.
    CDeviceRegistry r;
};

TEST_F(RegistryTest, EmptyRegistryAnswersEveryQueryWithNothing)
{
    EXPECT_TRUE(r.GetLiftsInSlot(1, 2, 3, kConsole).empty());
    EXPECT_TRUE(r.GetLiftsInUm(1, 2, kConsole).empty());
    EXPECT_TRUE(r.GetLiftsInSubNet(1, kServer).empty());
    EXPECT_TRUE(r.GetHubsInUm(1, 2).empty());
    EXPECT_TRUE(r.GetHubsInSubNet(1).empty());
    EXPECT_EQ(r.FindHub(1, 2, 3), nullptr);
    EXPECT_EQ(r.FindLift(1, 2, 3, 4, kConsole, 0), nullptr);
    // A null target also finds no link.
    EXPECT_EQ(r.FindLink(nullptr, 1), nullptr);
}

TEST_F(RegistryTest, LiftQueriesMatchTheGivenPartsAndTheSource)
{
    LiftDevice* console = Lift({1, 2, 3, 4}, kConsole);
    // Both records carry the same address, so only the source tells them apart.
    LiftDevice* server = Lift({1, 2, 3, 4}, kServer);  // the same lift as the dispatch server knows it
    LiftDevice* sameSlot = Lift({1, 2, 3, 5}, kConsole);
    LiftDevice* otherSlot = Lift({1, 2, 4, 4}, kConsole);
    LiftDevice* otherUm = Lift({1, 3, 3, 4}, kConsole);
    Lift({2, 2, 3, 4}, kConsole);

    struct Case {
        const char* what;
        DeviceMap found;
        std::vector<Device*> expected;
    } cases[] = {
        {"slot, console", r.GetLiftsInSlot(1, 2, 3, kConsole), {console, sameSlot}},
        {"slot, server", r.GetLiftsInSlot(1, 2, 3, kServer), {server}},
        {"slot, undefined", r.GetLiftsInSlot(1, 2, 3, DeviceSource::Undefined), {}},
        {"node, console", r.GetLiftsInUm(1, 2, kConsole), {console, sameSlot, otherSlot}},
        {"node, server", r.GetLiftsInUm(1, 2, kServer), {server}},
        {"subnet, console", r.GetLiftsInSubNet(1, kConsole), {console, sameSlot, otherSlot, otherUm}},
        {"subnet, server", r.GetLiftsInSubNet(1, kServer), {server}},
        {"no such subnet", r.GetLiftsInSubNet(9, kConsole), {}},
    };
    for (const Case& c : cases) EXPECT_EQ(Records(c.found), c.expected) << c.what;

    EXPECT_EQ(r.FindLift(1, 2, 3, 4, kConsole, 0), console);
    EXPECT_EQ(r.FindLift(1, 2, 3, 4, kServer, 0), server);
    EXPECT_EQ(r.FindLift(1, 2, 3, 6, kConsole, 0), nullptr);
}

TEST_F(RegistryTest, FindLiftFollowsTheDirectNumberRule)
{
    // With a direct number, an address whose subnet is not already at or above base is searched in
    // its rewritten form. Otherwise it is searched as given. A direct number of 0 or -1 leaves the
    // given numbers alone. INT32_MAX - base + 1 would need a subnet of INT32_MAX + 1, so no lift
    // matches.
    const int32_t base = LiftAddress::kDirectSubNetBase;
    LiftDevice* direct = Lift({7, 1, 2, 3}, kConsole, 5);  // kept as (5 + 65536, 0, 7, 1)
    LiftDevice* plain = Lift({7, 1, 2, 3}, kConsole, 0);
    LiftDevice* inDirectForm = Lift({9 + base, 4, 4, 4}, kConsole, 9);  // already in the direct subnet
    LiftDevice* maxSubnet = Lift({0, 0, 7, 1}, kConsole, INT32_MAX - base);
    EXPECT_EQ(direct->GetAddressText(), "5");
    EXPECT_EQ(direct->m_info.m_liftAddress, LiftAddress(5 + base, 0, 7, 1));

    struct Case {
        LiftAddress given;
        int32_t directNumber;
        LiftDevice* expected;
    } cases[] = {
        {{7, 1, 2, 3}, 5, direct},             // searched as (5 + 65536, 0, 7, 1)
        {{5 + base, 0, 7, 1}, 5, direct},      // the given numbers, unchanged
        {{5 + base, 1, 2, 3}, 5, nullptr},     // unchanged too, and nothing sits there
        {{7, 1, 2, 3}, 0, plain},              // no direct number: the given numbers
        {{7, 1, 2, 3}, -1, plain},
        {{5 + base, 0, 7, 1}, 0, direct},
        {{9 + base, 4, 4, 4}, 9, inDirectForm},
        {{9 + base, 0, 7, 1}, 9, nullptr},
        {{1, 1, 1, 1}, INT32_MAX - base, maxSubnet},
        {{1, 1, 1, 1}, INT32_MAX - base + 1, nullptr},  // its subnet does not fit: no such lift
        {{1, 1, 1, 1}, INT32_MAX, nullptr},
    };
    for (const Case& c : cases)
        EXPECT_EQ(r.FindLift(c.given.SubNet, c.given.UM, c.given.Slot, c.given.Addr, kConsole, c.directNumber),
                  c.expected)
            << c.given.ToString() << " / " << c.directNumber;
    // A rewritten address still has to match the source.
    EXPECT_EQ(r.FindLift(7, 1, 2, 3, kServer, 5), nullptr);  // the source must match too
}

TEST_F(RegistryTest, HubQueriesIgnoreTheSource)
{
    HubDevice* first = Hub({1, 2, 3});
    HubDevice* twin = Hub({1, 2, 3});
    // The twin has the same address as first but a different source.
    twin->m_nSource = kServer;
    HubDevice* sameUm = Hub({1, 2, 6});
    HubDevice* otherUm = Hub({1, 4, 3});
    Hub({2, 2, 3});

    EXPECT_EQ(r.FindHub(1, 2, 3), first);  // the first by id
    EXPECT_EQ(r.FindHub(1, 2, 6), sameUm);
    EXPECT_EQ(r.FindHub(1, 2, 7), nullptr);
    // Both twins are returned, because hub queries do not filter on source.
    EXPECT_EQ(Records(r.GetHubsInUm(1, 2)), (std::vector<Device*>{first, twin, sameUm}));
    EXPECT_EQ(Records(r.GetHubsInSubNet(1)), (std::vector<Device*>{first, twin, sameUm, otherUm}));
    EXPECT_TRUE(r.GetHubsInSubNet(3).empty());
}

TEST_F(RegistryTest, LinksAreFoundByTargetAndSlotOnly)
{
    HubDevice* hub = Hub({1, 2, 3});
    LiftDevice* lift = Lift({1, 2, 3, 4}, kConsole);
    hub->m_nProcessor = 2;  // a device's own fields never make it a link
    // m_devices gets the hub and lift records, so the walk below sees them ahead of the links that
    // AddLink adds.
    r.m_devices.Merge(r.m_hubs);
    r.m_devices.Merge(r.m_lifts);

    EXPECT_EQ(r.FindLink(hub, 2), nullptr);
    // AddLink creates a LinkToDevice of kind Link that points at the hub and holds slot 2.
    LinkToDevice* link = r.AddLink(hub, 2);
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(link->m_nKind, DeviceKind::Link);
    EXPECT_EQ(link->m_pDevice, hub);
    EXPECT_EQ(link->m_nProcessor, 2);
    EXPECT_EQ(r.FindLink(hub, 2), link);
    EXPECT_EQ(r.FindLink(hub, 3), nullptr);
    EXPECT_EQ(r.FindLink(lift, 2), nullptr);

    LinkToDevice* second = r.AddLink(hub, 2);  // no check of its own: a second record
    EXPECT_NE(second, link);
    // FindLink still returns the earlier record, the first of the two duplicates.
    EXPECT_EQ(r.FindLink(hub, 2), link);
    LinkToDevice* liftLink = r.AddLink(lift, 1);
    EXPECT_EQ(r.FindLink(lift, 1), liftLink);

    // Walking all records: lift and node records first, link records after them.
    EXPECT_EQ(Records(r.m_devices.Snapshot()), (std::vector<Device*>{hub, lift, link, second, liftLink}));
    // Links are kept only in m_devices and never enter the lift or hub maps.
    EXPECT_TRUE(r.m_lifts.size() == 1 && r.m_hubs.size() == 1);
}

TEST_F(RegistryTest, DeviceTableLockRecordsItsOwner)
{
    {
        // The guard takes the lock under the kLockWorkerPass owner code, and Owner then reports 2.
        OwnerLock::Guard hold(r.m_hDevicesLock, CDeviceRegistry::kLockWorkerPass);
        EXPECT_EQ(r.m_hDevicesLock.Owner(), 2);
        EXPECT_TRUE(r.m_hDevicesLock.HeldByMe());
        bool taken = true;
        // TryLock from another thread must fail while this thread holds the lock.
        std::thread other([&] { taken = r.m_hDevicesLock.TryLock(CDeviceRegistry::kLockStartButton); });
        other.join();
        EXPECT_FALSE(taken);
    }
    // Once the guard is gone, the owner goes back to 0.
    EXPECT_EQ(r.m_hDevicesLock.Owner(), 0);
    EXPECT_FALSE(r.m_hDevicesLock.HeldByMe());
}

TEST_F(RegistryTest, SecondTakeByTheHolderIsRefused)
{
#ifdef NDEBUG
    GTEST_SKIP() << "the refusal is a debug assertion";
#else
    // In debug builds, a second Lock by the same thread must end the process with this message.
    EXPECT_DEATH(
        {
            r.m_hDevicesLock.Lock(CDeviceRegistry::kLockWorkerIdle);
            r.m_hDevicesLock.Lock(CDeviceRegistry::kLockWorkerIdle);
        },
        "must not take a lock it holds");
#endif
}
}  // namespace
