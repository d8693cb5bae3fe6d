#pragma once
#include "OwnedTab.h"

class CUm;

// The nodes of a subnet, unique by number.
class CUmTab : public COwnedTab<CUm> {};
