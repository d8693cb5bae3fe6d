#pragma once
#include "Version.h"

#include <cstdint>

// One processor slot of a device that answers in the format with per-processor data.
struct ProcessorVersion {
    uint8_t m_nFlag = 0;  // 0: no processor in the slot; else the code matched with a localisation
    Version m_version;
};
