#pragma once
#include "RootA.h"

namespace Journal {
// Base of a console user-group record.
class GroupUserA : public RootA {
public:
    using RootA::RootA;
};
}  // namespace Journal
