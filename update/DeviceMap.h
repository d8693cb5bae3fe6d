#pragma once
#include <cstdint>
#include <map>

class Device;

// Device id to record. Ids grow with creation, so key order is creation order. Owns nothing.
using DeviceMap = std::map<int32_t, Device*>;
