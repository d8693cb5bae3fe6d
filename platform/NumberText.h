#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Number texts of configuration attributes: optional blanks, an optional sign and decimal
// digits, within 32 bits. Anything else fails with one of the two codes below; each has a
// registered message text for the error-log suffix.
inline constexpr int32_t kConvTypeMismatch = static_cast<int32_t>(0x80020005);
inline constexpr int32_t kConvOverflow = static_cast<int32_t>(0x8002000A);

// 0 on success; on failure the value is left unchanged.
int32_t TextToInt32(std::string_view text, int32_t& value);
int32_t TextToUInt32(std::string_view text, uint32_t& value);

// A standard string-to-long conversion held to 32 bits: leading blanks, sign, digits; 0 when
// there are none; saturates on overflow. `end` gets the index after the number (after the
// leading blanks when there is no number).
int32_t StrToLong32(std::string_view text, size_t* end = nullptr);

// Blank: space, tab, line feed, carriage return, vertical tab, form feed.
bool IsBlank(char c);
// Leading and trailing blanks removed.
std::string Trim(std::string_view text);
