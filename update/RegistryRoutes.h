#pragma once
#include "ReceiveRoutes.h"

#include <functional>

class CDeviceRegistry;
class HubDevice;
class LiftDevice;

// The receive sink's lookups, answered by the device registry for its current source.
// How a record's loader is reached as a packet receiver is given by the caller, which knows
// the loader classes; a record without a loader gives null.
class CRegistryRoutes : public IReceiveRoutes {
public:
    using LiftLoaderOf = std::function<CMesReceiver*(LiftDevice&)>;
    using HubLoaderOf = std::function<CMesReceiver*(HubDevice&)>;

    CRegistryRoutes(const CDeviceRegistry& registry, LiftLoaderOf liftLoader, HubLoaderOf hubLoader);

    CMesReceiver* HubLoader(int subnet, int node, int slot) override;
    std::vector<CMesReceiver*> LiftLoadersInSlot(int subnet, int node, int slot) override;
    CMesReceiver* LiftLoader(int subnet, int node, int slot, int addr) override;

private:
    const CDeviceRegistry& m_registry;
    LiftLoaderOf m_liftLoader;
    HubLoaderOf m_hubLoader;
};
