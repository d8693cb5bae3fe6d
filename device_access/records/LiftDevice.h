#pragma once
#include "UpdatableDevice.h"

class CLiftB;
class CLiftLoader;

// The record of one lift unit ("ЖТ").
class LiftDevice : public UpdatableDevice {
public:
    LiftDevice() : UpdatableDevice(DeviceKind::Lift) {}

    // The direct number when there is one (> 0), else the network address.
    std::string GetAddressText() const override;
    // The multi-line tool-tip text of the device and update lists.
    std::string GetDescription() const;
    // The event log's description text: "2,kind,code,source,<update data>".
    std::string Describe() const;

    CLiftB* m_pNode = nullptr;                     // the console-tree lift it was made from
    std::atomic<CLiftLoader*> m_pLoader{nullptr};  // published once built; never deleted
};
