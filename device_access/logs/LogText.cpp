/*
 * Escapes outside text for a log line: a backslash doubles, and control bytes and DEL become \xHH
 * in upper-case hex, so byte 0x0A gives \x0A.
 */
#include "LogText.h"

std::string LogText(std::string_view outside)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(outside.size());
    for (const char ch : outside) {
        const auto c = static_cast<unsigned char>(ch);
        if (c == '\\') {
            out += "\\\\";
        } else if (c < 0x20 || c == 0x7F) {
            out += "\\x";
            out += kHex[c >> 4];
            out += kHex[c & 0xF];
        } else {
            out += ch;
        }
    }
    return out;
}
