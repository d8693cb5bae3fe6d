#pragma once
#include <cstdint>
#include <string>

// Network address of a lift unit: subnet, node, slot and device address; -1 while unknown.
struct LiftAddress {
    // A lift unit with a direct number n > 0 sits on the subnet n + 65536, node 0, slot 7, address 1.
    static constexpr int32_t kDirectSubNetBase = 0x10000;

    LiftAddress() = default;
    LiftAddress(int32_t subNet, int32_t um, int32_t slot, int32_t addr) : SubNet(subNet), UM(um), Slot(slot), Addr(addr) {}

    // "%d:%d:%d:%d".
    std::string ToString() const;

    // The address by which a lift unit configured with `given` and `directNumber` is reached:
    // the direct-number form when the number is positive and `given` is not already in it.
    // False (out untouched) when the direct-number subnet does not fit 32 bits.
    static bool ApplyDirectNumber(const LiftAddress& given, int32_t directNumber, LiftAddress& out);

    int32_t SubNet = -1;
    int32_t UM = -1;
    int32_t Slot = -1;
    int32_t Addr = -1;
};

bool operator<(const LiftAddress& a, const LiftAddress& b);
bool operator>(const LiftAddress& a, const LiftAddress& b);
bool operator==(const LiftAddress& a, const LiftAddress& b);
