#pragma once
#include "Device.h"

#include <cstdint>

// The update list's row of a further processor of a device. Takes part in no step.
class LinkToDevice : public Device {
public:
    LinkToDevice(Device* device, int32_t processor) : Device(DeviceKind::Link), m_pDevice(device), m_nProcessor(processor) {}

    Device* const m_pDevice;  // not owned
    const int32_t m_nProcessor;
};
