#pragma once
#include "IDeviceLoaderFactory.h"
#include "IapTiming.h"
#include "RegistryRoutes.h"

#include <memory>
#include <mutex>
#include <vector>

class CDeviceRegistry;
class CDisp;
class CHubLoader;
class CLiftLoader;
class HubDevice;
class LiftDevice;

// The loaders of the registry's records on one transport root (the CFlashLoaderPult). A loader
// is built whole, its first chain included, and only then published in its record's m_pLoader,
// where the receive sink finds it through Routes(); a record keeps its loader once it has one.
//
// Destroy this only once the transport delivers no more (disconnected): a receive callback may
// be inside a loader until then.
class CDeviceLoaders : public IDeviceLoaderFactory {
public:
    CDeviceLoaders(const CDeviceRegistry& registry, CDisp& root, const IapTiming& timing = IapTiming());
    ~CDeviceLoaders() override;
    CDeviceLoaders(const CDeviceLoaders&) = delete;
    CDeviceLoaders& operator=(const CDeviceLoaders&) = delete;

    CLiftLoader& ForLift(LiftDevice& device) override;
    CHubLoader& ForHub(HubDevice& device) override;

    // The receive sink's lookups: the published loaders of the current source.
    IReceiveRoutes& Routes() { return m_routes; }

private:
    CDisp& m_root;
    const IapTiming m_timing;
    std::mutex m_lock;  // one loader per record, also when two threads ask at once
    std::vector<std::unique_ptr<CLiftLoader>> m_lifts;
    std::vector<std::unique_ptr<CHubLoader>> m_hubs;
    std::vector<LiftDevice*> m_liftRecords;
    std::vector<HubDevice*> m_hubRecords;
    CRegistryRoutes m_routes;
};
