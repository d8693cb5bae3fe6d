#pragma once
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

// Splits at every separator: n separators give n + 1 parts, empty ones included.
std::map<int32_t, std::string> SplitString(const std::string& text, char separator);
// How many parts SplitString would give, counted without making them: a parser that takes a
// fixed number of parts refuses any other text before it splits.
size_t CountParts(std::string_view text, char separator);

// A decimal number after optional blanks and an optional sign; false when the text does not
// begin with one. Numbers beyond 32 bits saturate, as the 32-bit readers always did.
bool ReadLeadingInt32(std::string_view text, int32_t& value);
