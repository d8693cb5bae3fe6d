/*
 * Splits text at a separator into an index-keyed map, counts those parts without building them,
 * and reads a leading 32-bit integer with saturation.
 */
#include "TextParts.h"

#include "AppLogs.h"

#include <algorithm>
#include <limits>

std::map<int32_t, std::string> SplitString(const std::string& text, char separator)
{
    std::map<int32_t, std::string> parts;
    try {
        size_t start = 0;
        int32_t index = 0;
        for (;;) {
            const size_t end = text.find(separator, start);
            // An npos end takes the rest of the text: "a..b" split at '.' gives 0:"a", 1:"",
            // 2:"b", and empty text gives one empty part.
            parts[index++] = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
            if (end == std::string::npos) break;
            start = end + 1;
        }
    } catch (...) {
        // The exception is counted, and the parts made before it are still returned.
        CountCaught(92);
    }
    return parts;
}

size_t CountParts(std::string_view text, char separator)
{
    return static_cast<size_t>(std::count(text.begin(), text.end(), separator)) + 1;
}

bool ReadLeadingInt32(std::string_view text, int32_t& value)
{
    size_t i = 0;
    auto isBlank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
    while (i < text.size() && isBlank(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    if (i >= text.size() || text[i] < '0' || text[i] > '9') return false;

    constexpr int64_t kMax = std::numeric_limits<int32_t>::max();
    int64_t magnitude = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        magnitude = magnitude * 10 + (text[i] - '0');
        if (magnitude > kMax + 1) magnitude = kMax + 1;  // stays saturated, never overflows
    }
    const int64_t signedValue = negative ? -magnitude : magnitude;
    // Only the positive side can leave the range: "-2147483648" stays exact, while "99999999999"
    // saturates to 2147483648 and is cut to 2147483647.
    value = static_cast<int32_t>(signedValue > kMax ? kMax : signedValue);
    return true;
}
