#pragma once
#include "OwnedTab.h"

class CLinkCLL;

// The communication links of a slot, unique by number, with the slot's volume settings.
class CLinkCLLTab : public COwnedTab<CLinkCLL> {
public:
    int m_nVolRec = 0;
    int m_nVolPlay = 0;
};
