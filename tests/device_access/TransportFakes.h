#pragma once
// Stand-ins for the device loaders and the registry's lookups, for the transport tests.
#include "Mes.h"
#include "Pack.h"
#include "MesReceiver.h"
#include "ReceiveRoutes.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <tuple>
#include <vector>

// Takes every queued packet in OnReceive, as a loader does.
class FakeLoader : public CMesReceiver {
public:
    std::function<void(const CMes&)> onPacket;  // runs on the receive thread, may throw
    void OnReceive() override
    {
        CMes mes;
        while (m_mesQueue.Pop(mes)) {
            {
                std::lock_guard<std::mutex> g(m_mutex);
                m_packets.push_back(mes);
                m_cv.notify_all();
            }
            if (onPacket) onPacket(mes);
        }
    }
    bool WaitPackets(size_t n)
    {
        std::unique_lock<std::mutex> g(m_mutex);
        return m_cv.wait_for(g, std::chrono::seconds(5), [&] { return m_packets.size() >= n; });
    }
    std::vector<CMes> Packets()
    {
        std::lock_guard<std::mutex> g(m_mutex);
        return m_packets;
    }
    std::vector<int> Commands()
    {
        std::vector<int> r;
        for (const CMes& m : Packets()) r.push_back(m.m_nCmd);
        return r;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::vector<CMes> m_packets;
};

// Node devices by (subnet, node, slot), lift units of the current source by (subnet, node, slot, addr).
class FakeRoutes : public IReceiveRoutes {
public:
    std::map<std::tuple<int, int, int>, FakeLoader*> hubs;
    std::map<std::tuple<int, int, int, int>, FakeLoader*> lifts;

    CMesReceiver* HubLoader(int subnet, int node, int slot) override
    {
        auto it = hubs.find({subnet, node, slot});
        return it == hubs.end() ? nullptr : it->second;
    }
    std::vector<CMesReceiver*> LiftLoadersInSlot(int subnet, int node, int slot) override
    {
        std::vector<CMesReceiver*> r;
        for (auto& [key, loader] : lifts)
            if (std::get<0>(key) == subnet && std::get<1>(key) == node && std::get<2>(key) == slot) r.push_back(loader);
        return r;
    }
    CMesReceiver* LiftLoader(int subnet, int node, int slot, int addr) override
    {
        auto it = lifts.find({subnet, node, slot, addr});
        return it == lifts.end() ? nullptr : it->second;
    }
};

// A built frame of one status request to lift unit 5 behind 3:2, for direct SendFrame calls.
inline CPack StatusFrame()
{
    CMes m;
    m.MakeDevCommand(3, 2, 255, 15, 5, 58, 0, nullptr, 0, -1);
    CPack p;
    p.AddMes(m);
    p.m_nKind = 16;
    return p;
}
