#pragma once
#include "UpdatableDevice.h"

class CSlot;
class CHubLoader;

// The record of one node device; "ФРМ" until the device identifies itself.
class HubDevice : public UpdatableDevice {
public:
    HubDevice() : UpdatableDevice(DeviceKind::Frm) { m_info.m_nAnswerFormat = 1; }

    std::string GetAddressText() const override;
    // The multi-line tool-tip text, with the firmware version line.
    std::string GetDescription() const;
    // The event log's description text: "3,kind,code,source,<update data>".
    std::string Describe() const;

    CSlot* m_pNode = nullptr;                     // the network-structure slot it stands for
    std::atomic<CHubLoader*> m_pLoader{nullptr};  // published once built; never deleted
};
