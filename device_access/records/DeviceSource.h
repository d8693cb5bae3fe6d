#pragma once
#include <cstdint>

// Where a record came from, and which records the current run works on.
enum class DeviceSource : int32_t {
    Undefined = 0,
    Structure = 1,       // console file lift units and network-structure node devices
    DispatchServer = 2,  // lift units of the dispatch server's geography
};
