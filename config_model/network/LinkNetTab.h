#pragma once
#include "OwnedTab.h"

#include <utility>

class CLinkNet;
class CSlot;
class XmlNode;

// The net links of a slot, unique by (UM, Slot).
class CLinkNetTab : public COwnedTab<CLinkNet, std::pair<int, int>> {
public:
    // Reads a TabLinkNet element into the slot's table (NetStructXml.cpp).
    void XMLLoad(const XmlNode& node, const CSlot& slot);
};
