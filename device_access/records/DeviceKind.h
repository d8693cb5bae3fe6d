#pragma once
#include <cstdint>

// What a record stands for (Device::m_nKind). Node devices are Frm until they identify.
enum class DeviceKind : int32_t {
    Lift = 0,       // "ЖТ"
    Dvn = 1,        // "ДВН"
    Frm = 2,        // "ФРМ"
    Monoblock = 3,  // "Моноблок"
    Terminal = 4,   // "ЭЦ": stepped like a lift unit; no record is made with it
    Link = 5,       // the update list's row of a further processor; has no type name
};
