/*
 * Formats lift addresses, maps a direct number to its subnet form, and compares all four fields in
 * order.
 */
#include "LiftAddress.h"

#include "Text.h"

#include <limits>
#include <tuple>

std::string LiftAddress::ToString() const { return Format("%d:%d:%d:%d", SubNet, UM, Slot, Addr); }

bool LiftAddress::ApplyDirectNumber(const LiftAddress& given, int32_t directNumber, LiftAddress& out)
{
    if (directNumber <= 0) {
        out = given;
        return true;
    }
    // Numbers above INT_MAX minus 65536 are refused because their subnet would overflow. Example:
    // number 5 gives subnet 65541; a given address already on 65541 is kept whole, and any other
    // becomes 65541:0:7:1.
    if (directNumber > std::numeric_limits<int32_t>::max() - kDirectSubNetBase) return false;
    const int32_t subNet = directNumber + kDirectSubNetBase;
    out = given.SubNet == subNet ? given : LiftAddress(subNet, 0, 7, 1);
    return true;
}

bool operator<(const LiftAddress& a, const LiftAddress& b)
{
    return std::tie(a.SubNet, a.UM, a.Slot, a.Addr) < std::tie(b.SubNet, b.UM, b.Slot, b.Addr);
}

bool operator>(const LiftAddress& a, const LiftAddress& b) { return b < a; }

bool operator==(const LiftAddress& a, const LiftAddress& b)
{
    return std::tie(a.SubNet, a.UM, a.Slot, a.Addr) == std::tie(b.SubNet, b.UM, b.Slot, b.Addr);
}
