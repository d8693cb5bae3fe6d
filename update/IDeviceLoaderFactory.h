#pragma once

class CHubLoader;
class CLiftLoader;
class HubDevice;
class LiftDevice;

// Where the update steps get a record's loader: built whole and published in the record's
// m_pLoader on first use, the same one on every later call for that record. CDeviceLoaders is
// the program's; in-process tests put loaders on a fake network.
class IDeviceLoaderFactory {
public:
    virtual ~IDeviceLoaderFactory() = default;
    virtual CLiftLoader& ForLift(LiftDevice& device) = 0;
    virtual CHubLoader& ForHub(HubDevice& device) = 0;
};
