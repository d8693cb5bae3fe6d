#pragma once
#include <chrono>
#include <cstdint>

// Plain values read from attributes of the configuration documents.
struct ConfigPoint {
    int32_t x = 0;
    int32_t y = 0;
};

struct ConfigRect {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
};

// Colour as red + green * 256 + blue * 65536.
constexpr uint32_t ConfigRgb(int r, int g, int b)
{
    return (static_cast<uint32_t>(r) & 0xFF) | (static_cast<uint32_t>(g) & 0xFF) << 8 |
           (static_cast<uint32_t>(b) & 0xFF) << 16;
}

// A time of day, kept as that time on 1990-01-01 (UTC).
using ConfigTime = std::chrono::sys_seconds;
inline constexpr ConfigTime kConfigTimeBase{std::chrono::seconds{631152000}};
