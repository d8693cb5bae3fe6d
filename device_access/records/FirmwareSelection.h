#pragma once
#include <array>
#include <cstddef>

struct FirmwareEntry;

// The entries chosen for one device, one per processor slot (null: nothing for that slot).
// Made by the firmware selection, owned by the device record from then on.
struct FirmwareSelection : std::array<FirmwareEntry*, 15> {
    static constexpr size_t kSlots = 15;
    FirmwareSelection() { fill(nullptr); }
};
