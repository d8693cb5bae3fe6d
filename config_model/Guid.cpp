/*
 * Converts GUIDs to and from 32-digit hex text and gives a byte order for comparing them.
 * TextToGuid rebuilds the braced, dashed registry form and reuses the strict parser, so any
 * malformed input leaves the all-zero GUID.
 */
#include "Guid.h"

#include "Text.h"

std::string GuidToText(const Guid& g)
{
    return Format("%08X%04X%04X%02X%02X%02X%02X%02X%02X%02X%02X", g.Data1, g.Data2, g.Data3, g.Data4[0], g.Data4[1],
                  g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
}

namespace {
int HexValue(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Strict registry form "{8-4-4-4-12}".
bool ParseRegistryForm(const std::string& s, Guid& g)
{
    // Dash positions count the opening brace: index 9 follows Data1's eight digits.
    static constexpr size_t kDashes[] = {9, 14, 19, 24};
    if (s.size() != 38 || s.front() != '{' || s.back() != '}') return false;
    uint8_t nibbles[32];
    size_t n = 0;
    // Once the length and dash checks pass, exactly 32 hex digits remain, which is the size of
    // nibbles.
    for (size_t i = 1; i + 1 < s.size(); ++i) {
        bool dash = false;
        for (size_t d : kDashes) dash = dash || i == d;
        if (dash) {
            if (s[i] != '-') return false;
            continue;
        }
        int v = HexValue(s[i]);
        if (v < 0) return false;
        nibbles[n++] = static_cast<uint8_t>(v);
    }
    auto field = [&](size_t from, size_t count) {
        uint32_t v = 0;
        for (size_t i = 0; i < count; ++i) v = v << 4 | nibbles[from + i];
        return v;
    };
    g.Data1 = field(0, 8);
    g.Data2 = static_cast<uint16_t>(field(8, 4));
    g.Data3 = static_cast<uint16_t>(field(12, 4));
    for (size_t i = 0; i < 8; ++i) g.Data4[i] = static_cast<uint8_t>(field(16 + 2 * i, 2));
    return true;
}
}  // namespace

void TextToGuid(const std::string& text, Guid& guid)
{
    guid = Guid{};
    std::string s = text;
    // Inserting from the highest offset down keeps the lower offsets valid. A short text gets its
    // dashes clamped to its end and then fails the length check.
    for (size_t at : {20, 16, 12, 8}) s.insert(std::min(at, s.size()), 1, '-');
    Guid parsed;
    if (ParseRegistryForm("{" + s + "}", parsed)) guid = parsed;
}

std::array<uint8_t, 16> GuidStorageBytes(const Guid& g)
{
    std::array<uint8_t, 16> b{};
    for (int i = 0; i < 4; ++i) b[i] = static_cast<uint8_t>(g.Data1 >> (8 * i));
    for (int i = 0; i < 2; ++i) b[4 + i] = static_cast<uint8_t>(g.Data2 >> (8 * i));
    for (int i = 0; i < 2; ++i) b[6 + i] = static_cast<uint8_t>(g.Data3 >> (8 * i));
    for (int i = 0; i < 8; ++i) b[8 + i] = g.Data4[i];
    return b;
}

// The byte arrays compare lexicographically, so Data1's low byte decides first.
bool GuidLess(const Guid& a, const Guid& b) { return GuidStorageBytes(a) < GuidStorageBytes(b); }
