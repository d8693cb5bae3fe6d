/*
 * Parses decimal number texts into 32-bit values. ReadDecimal reads a sign and digits into a
 * 64-bit magnitude, and ParseWhole requires the trimmed text to be exactly that. The strict
 * converters then check the range and return one of the two codes, while StrToLong32 reads only a
 * prefix and saturates instead. The codes' texts are taken from the string table at static
 * initialisation.
 */
#include "NumberText.h"

#include "StringTable.h"
#include "SystemError.h"

#include <climits>

namespace {
constexpr int kTypeMismatchTextId = 46700;
constexpr int kOverflowTextId = 46701;

const bool s_registered = [] {
    RegisterErrorText(kConvTypeMismatch, StringTable::TextOrS(kTypeMismatchTextId));
    RegisterErrorText(kConvOverflow, StringTable::TextOrS(kOverflowTextId));
    return true;
}();

std::string_view TrimView(std::string_view t)
{
    size_t b = 0, e = t.size();
    while (b < e && IsBlank(t[b])) ++b;
    while (e > b && IsBlank(t[e - 1])) --e;
    return t.substr(b, e - b);
}

// An optional sign and decimal digits from `pos`; the magnitude saturates just past 2^32 so
// that any longer digit string still reads as out of range.
struct Decimal {
    bool negative = false;
    bool digits = false;
    uint64_t magnitude = 0;
    size_t end = 0;
};

Decimal ReadDecimal(std::string_view t, size_t pos)
{
    Decimal d;
    if (pos < t.size() && (t[pos] == '+' || t[pos] == '-')) d.negative = t[pos++] == '-';
    const size_t first = pos;
    for (; pos < t.size() && t[pos] >= '0' && t[pos] <= '9'; ++pos)
        if (d.magnitude <= 0xFFFFFFFFull) d.magnitude = d.magnitude * 10 + static_cast<unsigned>(t[pos] - '0');
    d.digits = pos > first;
    d.end = pos;
    return d;
}

// The whole text, blanks around it allowed, must be the number.
int32_t ParseWhole(std::string_view text, Decimal& d)
{
    const std::string_view t = TrimView(text);
    d = ReadDecimal(t, 0);
    // A sign without digits, or anything after the digits as in "12x", is a type mismatch.
    return d.digits && d.end == t.size() ? 0 : kConvTypeMismatch;
}
}  // namespace

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

std::string Trim(std::string_view text) { return std::string(TrimView(text)); }

int32_t TextToInt32(std::string_view text, int32_t& value)
{
    Decimal d;
    if (int32_t hr = ParseWhole(text, d)) return hr;
    // The negative limit is one larger: "-2147483648" fits but "2147483648" overflows.
    if (d.magnitude > (d.negative ? 0x80000000ull : 0x7FFFFFFFull)) return kConvOverflow;
    value = d.negative ? static_cast<int32_t>(-static_cast<int64_t>(d.magnitude)) : static_cast<int32_t>(d.magnitude);
    return 0;
}

int32_t TextToUInt32(std::string_view text, uint32_t& value)
{
    Decimal d;
    if (int32_t hr = ParseWhole(text, d)) return hr;
    // "-0" is accepted as 0; any other negative value overflows.
    if (d.magnitude > 0xFFFFFFFFull || (d.negative && d.magnitude != 0)) return kConvOverflow;
    value = static_cast<uint32_t>(d.magnitude);
    return 0;
}

int32_t StrToLong32(std::string_view text, size_t* end)
{
    size_t start = 0;
    while (start < text.size() && IsBlank(text[start])) ++start;
    const Decimal d = ReadDecimal(text, start);
    // Without digits the end stays after the blanks even when a sign was read, so " -x" reports 1.
    if (end) *end = d.digits ? d.end : start;
    if (!d.digits) return 0;
    // E.g. "-3000000000" gives INT32_MIN and "3000000000" gives INT32_MAX.
    if (d.negative) return d.magnitude >= 0x80000000ull ? INT32_MIN : static_cast<int32_t>(-static_cast<int64_t>(d.magnitude));
    return d.magnitude > static_cast<uint64_t>(INT32_MAX) ? INT32_MAX : static_cast<int32_t>(d.magnitude);
}
