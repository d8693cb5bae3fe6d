#pragma once
#include "RootA.h"

namespace Journal {
// Base of a console user record.
class UserA : public RootA {
public:
    using RootA::RootA;
};
}  // namespace Journal
