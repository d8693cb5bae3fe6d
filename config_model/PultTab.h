#pragma once
#include "OwnedTab.h"

class CPult;

// The subnets of a network root, unique by number.
class CPultTab : public COwnedTab<CPult> {};
