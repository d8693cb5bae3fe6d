#pragma once
#include "OwnedTab.h"

class CSlot;

// The slots of a node, unique by number.
class CSlotTab : public COwnedTab<CSlot> {};
