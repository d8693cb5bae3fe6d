#pragma once
#include <cstdint>

// A device's step code: the step's prime (initialisation 2, erase 3, load 5, activation 7,
// page initialisation 11, re-initialisation 13) times the stage (waiting 17, busy 19, done 23),
// or a final prime. The stage is read by divisibility, so the values are fixed.
enum class DeviceState : int32_t {
    InitWaiting = 34,
    Initialising = 38,
    Initialised = 46,
    PageInitWaiting = 187,
    PageInitialising = 209,
    PagesInitialised = 253,
    EraseWaiting = 51,
    Erasing = 57,
    Erased = 69,
    LoadWaiting = 85,
    Loading = 95,
    Loaded = 115,
    ActivateWaiting = 119,
    Activating = 133,
    Activated = 161,
    ReinitWaiting = 221,
    Reinitialising = 247,
    Reinitialised = 299,
    Succeeded = 809,
    NotUpdatable = 811,
    Failed = 821,
    NoFailure = 823,  // a processor's result while none of its steps failed; never a device's code
    NeedsAttention = 827,
};
