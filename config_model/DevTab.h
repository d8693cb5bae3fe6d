#pragma once
#include "OwnedTab.h"

class CDev;

// The devices behind a slot, unique by address.
class CDevTab : public COwnedTab<CDev> {};
