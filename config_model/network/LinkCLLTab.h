#pragma once
#include "OwnedTab.h"

class CLinkCLL;
class CSlot;
class XmlNode;

// The communication links of a slot, unique by number, with the slot's volume settings.
class CLinkCLLTab : public COwnedTab<CLinkCLL> {
public:
    // Reads a TabLinkCLL element into the slot's table (NetStructXml.cpp).
    void XMLLoad(const XmlNode& node, const CSlot& slot);

    int m_nVolRec = 0;
    int m_nVolPlay = 0;
};
