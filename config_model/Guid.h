#pragma once
#include <array>
#include <cstdint>
#include <string>

// A GUID in its usual field layout.
struct Guid {
    uint32_t Data1 = 0;
    uint16_t Data2 = 0;
    uint16_t Data3 = 0;
    uint8_t Data4[8] = {};

    bool operator==(const Guid& o) const = default;
};

// 32 upper-case hex digits in registry order, without braces or dashes.
std::string GuidToText(const Guid& guid);
// Sets the GUID from such a text; anything that does not parse gives the all-zero GUID.
void TextToGuid(const std::string& text, Guid& guid);
// The 16 bytes as a GUID is stored: the three leading fields little-endian, then Data4.
// Orders GUIDs the same on every host.
std::array<uint8_t, 16> GuidStorageBytes(const Guid& guid);
bool GuidLess(const Guid& a, const Guid& b);
