#include "DeviceLoaders.h"

#include "HubDevice.h"
#include "HubLoader.h"
#include "LiftDevice.h"
#include "LiftLoader.h"

CDeviceLoaders::CDeviceLoaders(const CDeviceRegistry& registry, CDisp& root, const IapTiming& timing)
    : m_root(root),
      m_timing(timing),
      m_routes(
          registry, [](LiftDevice& d) -> CMesReceiver* { return d.m_pLoader.load(); },
          [](HubDevice& d) -> CMesReceiver* { return d.m_pLoader.load(); })
{
}

CDeviceLoaders::~CDeviceLoaders()
{
    // Unpublished first, so that no lookup hands out a loader being destroyed.
    for (LiftDevice* d : m_liftRecords) d->m_pLoader.store(nullptr);
    for (HubDevice* d : m_hubRecords) d->m_pLoader.store(nullptr);
    // A page thread calls its loader until its last act: the loaders go only once none runs.
    // (The base's own join would come after the loader's derived part is gone.)
    for (auto& l : m_lifts)
        for (CPage& page : l->m_pages) page.Join();
    for (auto& h : m_hubs)
        for (CPage& page : h->m_pages) page.Join();
}

CLiftLoader& CDeviceLoaders::ForLift(LiftDevice& device)
{
    std::lock_guard<std::mutex> g(m_lock);
    if (CLiftLoader* l = device.m_pLoader.load()) return *l;
    m_lifts.push_back(std::make_unique<CLiftLoader>(&device, m_root, m_timing));
    m_liftRecords.push_back(&device);
    device.m_pLoader.store(m_lifts.back().get());
    return *m_lifts.back();
}

CHubLoader& CDeviceLoaders::ForHub(HubDevice& device)
{
    std::lock_guard<std::mutex> g(m_lock);
    if (CHubLoader* h = device.m_pLoader.load()) return *h;
    m_hubs.push_back(std::make_unique<CHubLoader>(&device, m_root, m_timing));
    m_hubRecords.push_back(&device);
    device.m_pLoader.store(m_hubs.back().get());
    return *m_hubs.back();
}
