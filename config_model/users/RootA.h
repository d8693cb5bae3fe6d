#pragma once
#include "NodeTreeB.h"

namespace Journal {
// Common base of the console's user and user-group records.
class RootA : public CNodeTreeB {
public:
    using CNodeTreeB::CNodeTreeB;
};
}  // namespace Journal
