#pragma once
#include "OwnedTab.h"

#include <utility>

class CLinkNet;

// The net links of a slot, unique by (UM, Slot).
class CLinkNetTab : public COwnedTab<CLinkNet, std::pair<int, int>> {};
