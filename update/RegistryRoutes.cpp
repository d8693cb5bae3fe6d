/*
 * Answers the receive sink's lookups by finding records in the device registry and passing them to
 * the caller's loader functions; each lift lookup uses the registry's source at call time.
 */
#include "RegistryRoutes.h"

#include "DeviceRegistry.h"
#include "HubDevice.h"
#include "LiftDevice.h"

CRegistryRoutes::CRegistryRoutes(const CDeviceRegistry& registry, LiftLoaderOf liftLoader, HubLoaderOf hubLoader)
    : m_registry(registry), m_liftLoader(std::move(liftLoader)), m_hubLoader(std::move(hubLoader))
{
}

CMesReceiver* CRegistryRoutes::HubLoader(int subnet, int node, int slot)
{
    HubDevice* hub = m_registry.FindHub(subnet, node, slot);
    return hub ? m_hubLoader(*hub) : nullptr;
}

std::vector<CMesReceiver*> CRegistryRoutes::LiftLoadersInSlot(int subnet, int node, int slot)
{
    std::vector<CMesReceiver*> loaders;
    // Records that are not LiftDevice, and lifts whose loader function gives null, are left out,
    // so the list may be shorter than the slot's records.
    for (const auto& [id, device] : m_registry.GetLiftsInSlot(subnet, node, slot, m_registry.m_nSource.load()))
        if (auto* lift = dynamic_cast<LiftDevice*>(device))
            if (CMesReceiver* loader = m_liftLoader(*lift)) loaders.push_back(loader);
    return loaders;
}

CMesReceiver* CRegistryRoutes::LiftLoader(int subnet, int node, int slot, int addr)
{
    LiftDevice* lift = m_registry.FindLift(subnet, node, slot, addr, m_registry.m_nSource.load(), -1);
    return lift ? m_liftLoader(*lift) : nullptr;
}
