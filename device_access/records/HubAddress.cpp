/*
 * Formats a node address as subnet:node:slot and orders addresses by subnet, then node, then slot.
 */
#include "HubAddress.h"

#include "Text.h"

#include <tuple>

std::string HubAddress::ToString() const { return Format("%d:%d:%d", SubNet, UM, Slot); }

bool operator<(const HubAddress& a, const HubAddress& b)
{
    return std::tie(a.SubNet, a.UM, a.Slot) < std::tie(b.SubNet, b.UM, b.Slot);
}
