#pragma once
#include "OwnedTab.h"

class CDev;
class CSlot;
class XmlNode;

// The devices behind a slot, unique by address.
class CDevTab : public COwnedTab<CDev> {
public:
    // Reads a TabDev element into the slot's table (NetStructXml.cpp).
    void XMLLoad(const XmlNode& node, CSlot& slot);
};
