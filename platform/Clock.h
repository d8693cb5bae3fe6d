#pragma once
#include <cstdint>

// Milliseconds of a steady clock; only differences mean anything.
uint64_t TickMs();
