#include "NumberText.h"

#include "StringTable.h"
#include "SystemError.h"

namespace {
constexpr int kTypeMismatchTextId = 46700;
constexpr int kOverflowTextId = 46701;

const bool s_registered = [] {
    RegisterErrorText(kConvTypeMismatch, StringTable::TextOrS(kTypeMismatchTextId));
    RegisterErrorText(kConvOverflow, StringTable::TextOrS(kOverflowTextId));
    return true;
}();

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

// Sign and magnitude of the text; the magnitude saturates just past 2^32 so that any longer
// digit string still reads as an overflow.
int32_t Parse(std::string_view t, bool& negative, uint64_t& magnitude)
{
    size_t b = 0, e = t.size();
    while (b < e && IsBlank(t[b])) ++b;
    while (e > b && IsBlank(t[e - 1])) --e;
    negative = false;
    if (b < e && (t[b] == '+' || t[b] == '-')) negative = t[b++] == '-';
    if (b == e) return kConvTypeMismatch;
    magnitude = 0;
    for (size_t i = b; i < e; ++i) {
        if (t[i] < '0' || t[i] > '9') return kConvTypeMismatch;
        if (magnitude <= 0xFFFFFFFFull) magnitude = magnitude * 10 + static_cast<unsigned>(t[i] - '0');
    }
    return 0;
}
}  // namespace

int32_t TextToInt32(std::string_view text, int32_t& value)
{
    bool negative;
    uint64_t m;
    if (int32_t hr = Parse(text, negative, m)) return hr;
    if (m > (negative ? 0x80000000ull : 0x7FFFFFFFull)) return kConvOverflow;
    value = negative ? static_cast<int32_t>(-static_cast<int64_t>(m)) : static_cast<int32_t>(m);
    return 0;
}

int32_t TextToUInt32(std::string_view text, uint32_t& value)
{
    bool negative;
    uint64_t m;
    if (int32_t hr = Parse(text, negative, m)) return hr;
    if (m > 0xFFFFFFFFull || (negative && m != 0)) return kConvOverflow;
    value = static_cast<uint32_t>(m);
    return 0;
}
