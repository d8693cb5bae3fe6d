/*
 * Converts text between charsets with iconv, putting '?' for each character that cannot be
 * converted instead of failing, and uses UTF-8 as the narrow charset where the locale only offers
 * ASCII. Format sizes printf output in a first pass and writes it in a second; FillText
 * substitutes arguments without ever treating the template as a format.
 */
#include "Text.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <iconv.h>
#include <langinfo.h>
#include <vector>

std::string NarrowCharset()
{
    const char* cs = nl_langinfo(CODESET);
    // The C and POSIX locales report ASCII; UTF-8 is used instead so that non-ASCII texts are not
    // lost.
    if (!cs || !*cs || std::strcmp(cs, "ANSI_X3.4-1968") == 0 || std::strcmp(cs, "ASCII") == 0) return "UTF-8";
    return cs;
}

// Bytes a UTF-8 sequence spans, from its lead byte; a continuation or invalid lead counts as 1, so
// the skip always advances.
static size_t Utf8SequenceLength(unsigned char lead)
{
    if (lead < 0x80) return 1;
    if ((lead & 0xE0) == 0xC0) return 2;
    if ((lead & 0xF0) == 0xE0) return 3;
    if ((lead & 0xF8) == 0xF0) return 4;
    return 1;
}

std::string ConvertCharset(std::string_view in, const char* from, const char* to)
{
    if (std::strcmp(from, to) == 0) return std::string(in);
    iconv_t cd = iconv_open(to, from);
    // When iconv does not know the pair, the input comes back unchanged.
    if (cd == reinterpret_cast<iconv_t>(-1)) return std::string(in);
    const bool fromUtf8 = std::strcmp(from, "UTF-8") == 0;
    std::string out;
    // Room for four output bytes per input byte plus slack; on E2BIG the filled chunk is appended
    // and the loop goes on with src and left as iconv left them.
    std::vector<char> buf(4 * in.size() + 16);
    char* src = const_cast<char*>(in.data());
    size_t left = in.size();
    while (left > 0) {
        char* dst = buf.data();
        size_t room = buf.size();
        const size_t rc = iconv(cd, &src, &left, &dst, &room);
        out.append(buf.data(), dst - buf.data());
        if (rc != static_cast<size_t>(-1)) break;
        if (errno == E2BIG) continue;
        // Unmappable or malformed: one '?' for the character, then go on after it.
        size_t skip = fromUtf8 ? Utf8SequenceLength(static_cast<unsigned char>(*src)) : 1;
        if (skip > left) skip = left;
        src += skip;
        left -= skip;
        out += '?';
        // Resets the conversion state so that a half-read sequence does not carry over past the
        // skip.
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    iconv_close(cd);
    return out;
}

std::string Utf8ToNarrow(std::string_view utf8) { return ConvertCharset(utf8, "UTF-8", NarrowCharset().c_str()); }
std::string NarrowToUtf8(std::string_view narrow) { return ConvertCharset(narrow, NarrowCharset().c_str(), "UTF-8"); }
std::string Cp1251ToUtf8(std::string_view cp1251) { return ConvertCharset(cp1251, "CP1251", "UTF-8"); }
std::string Utf8ToCp1251(std::string_view utf8) { return ConvertCharset(utf8, "UTF-8", "CP1251"); }

std::string Format(const char* fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    va_list ap2;
    va_copy(ap2, ap);
    const int n = std::vsnprintf(nullptr, 0, fmt, ap);
    va_end(ap);
    std::string out;
    if (n > 0) {
        // One extra byte for vsnprintf's NUL, trimmed afterwards; ap2 is needed because the sizing
        // pass used up ap.
        out.resize(static_cast<size_t>(n) + 1);
        std::vsnprintf(out.data(), out.size(), fmt, ap2);
        out.resize(static_cast<size_t>(n));
    }
    va_end(ap2);
    return out;
}

std::string FillText(const std::string& templ, std::initializer_list<std::string> args)
{
    std::string out;
    auto arg = args.begin();
    for (size_t i = 0; i < templ.size(); ++i) {
        // Example: "%s of %d" with {"3", "7"} gives "3 of 7"; with {"3"} it gives "3 of %d".
        const bool place = templ[i] == '%' && i + 1 < templ.size() && (templ[i + 1] == 's' || templ[i + 1] == 'd');
        if (place && arg != args.end()) {
            out += *arg++;
            ++i;
        } else {
            out += templ[i];
        }
    }
    return out;
}
