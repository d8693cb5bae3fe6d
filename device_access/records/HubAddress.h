#pragma once
#include <cstdint>
#include <string>

// Address of a node device: subnet, node and slot; -1 while unknown.
struct HubAddress {
    HubAddress() = default;
    HubAddress(int32_t subNet, int32_t um, int32_t slot) : SubNet(subNet), UM(um), Slot(slot) {}

    // "%d:%d:%d".
    std::string ToString() const;

    int32_t SubNet = -1;
    int32_t UM = -1;
    int32_t Slot = -1;
};

// Orders maps keyed by node-device address.
bool operator<(const HubAddress& a, const HubAddress& b);
