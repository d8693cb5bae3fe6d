// The receive sink routed through the device registry: current source, loaders not yet built.
#include "DeviceRegistry.h"
#include "HubDevice.h"
#include "LiftDevice.h"
#include "MesReceiver.h"
#include "Receive.h"
#include "RegistryRoutes.h"
#include "TestServices.h"

#include <gtest/gtest.h>

#include <map>

namespace {
using Bytes = std::vector<uint8_t>;

// Receiver that records the command of every message queued for it, draining the whole queue on
// each notification.
class CountingLoader : public CMesReceiver {
public:
    void OnReceive() override
    {
        CMes m;
        while (m_mesQueue.Pop(m)) commands.push_back(m.m_nCmd);
    }
    std::vector<int> commands;
};

// Registry with a node device at 1:3:2, lift unit 5 under both sources and unit 6 without a
// loader. Routes find receivers through the loaders map, so a device missing from the map has no
// loader.
class RegistryRouting : public testing::Test {
protected:
    RegistryRouting()
    {
        hub = Device::Create<HubDevice>();
        hub->m_info.m_hubAddress = HubAddress(1, 3, 2);
        hub->m_nSource = DeviceSource::Structure;
        r.m_hubs[hub->m_nId] = hub;
        structure5 = Lift({1, 3, 2, 5}, DeviceSource::Structure);
        server5 = Lift({1, 3, 2, 5}, DeviceSource::DispatchServer);
        noLoader6 = Lift({1, 3, 2, 6}, DeviceSource::Structure);
        loaders[structure5] = &lStructure5;
        loaders[server5] = &lServer5;
        loaders[hub] = &lHub;
        r.m_nSource = DeviceSource::Structure;
    }
    LiftDevice* Lift(LiftAddress a, DeviceSource source)
    {
        auto* lift = Device::Create<LiftDevice>();
        lift->m_info.m_liftAddress = a;
        lift->m_nSource = source;
        r.m_lifts[lift->m_nId] = lift;
        return lift;
    }
    CMesReceiver* LoaderOf(Device& d)
    {
        auto it = loaders.find(&d);
        return it == loaders.end() ? nullptr : it->second;
    }
    void Receive(const Bytes& f) { sink.ReceivePack(1, static_cast<int32_t>(f.size()), f.data()); }

    TestLogs logs;
    CDeviceRegistry r;
    HubDevice* hub;
    LiftDevice *structure5, *server5, *noLoader6;
    CountingLoader lHub, lStructure5, lServer5;
    std::map<Device*, CMesReceiver*> loaders;
    // LoaderOf returns null for noLoader6, as for a device whose loader is not built yet.
    CRegistryRoutes routes{r, [this](LiftDevice& d) { return LoaderOf(d); }, [this](HubDevice& d) { return LoaderOf(d); }};
    std::mutex recvLock;
    CReceive sink{recvLock, &routes};
};

// Status answer of lift unit 5 behind 1:3:2, and a voice-link start from 1:3:2.
const Bytes kLift5 = {0x00, 0x0F, 0x00, 0x32, 0x3F, 0x3F, 0x00, 0x1A, 0x01, 0x10, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00};
const Bytes kLift6 = {0x00, 0x0F, 0x00, 0x32, 0x3F, 0x3F, 0x00, 0x1A, 0x01, 0x20, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00};
const Bytes kVoice = {0x00, 0x0E, 0x00, 0x32, 0x3F, 0x3F, 0x00, 0x1F, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00};

// A lift unit packet reaches the unit of the registry's current source and also the node device it
// sits behind. Switching the source sends it to the DispatchServer unit instead.
TEST_F(RegistryRouting, OnlyTheLiftUnitOfTheCurrentSourceGetsItsPacket)
{
    Receive(kLift5);
    EXPECT_EQ(lStructure5.commands, std::vector<int>{26});
    EXPECT_TRUE(lServer5.commands.empty());
    EXPECT_EQ(lHub.commands, std::vector<int>{26});
    r.m_nSource = DeviceSource::DispatchServer;
    Receive(kLift5);
    EXPECT_EQ(lServer5.commands, std::vector<int>{26});
    EXPECT_EQ(lStructure5.commands.size(), 1u);
}

// A voice-link start from the slot reaches the node device and only those lift unit loaders of the
// current source that exist.
TEST_F(RegistryRouting, VoiceLinkReachesTheLoadersBehindTheSlotThatExist)
{
    Receive(kLift6);  // lift unit 6 has no loader yet: only the node device sees it
    EXPECT_EQ(lHub.commands, std::vector<int>{26});
    Receive(kVoice);
    EXPECT_EQ(lHub.commands, (std::vector<int>{26, 31}));
    EXPECT_EQ(lStructure5.commands, std::vector<int>{31});
    EXPECT_TRUE(lServer5.commands.empty());
    // A lift unit having no loader is not logged as an error.
    EXPECT_EQ(logs.errors.load(), 0);
}
}  // namespace
