#pragma once
#include <initializer_list>
#include <string>
#include <string_view>

// Texts inside the program are UTF-8. The "ANSI code page" of log files is the locale's
// narrow charset (after setlocale(LC_ALL, "")); under the C/POSIX locale it is UTF-8.
std::string NarrowCharset();
// Unmappable characters become '?'.
std::string Utf8ToNarrow(std::string_view utf8);
std::string NarrowToUtf8(std::string_view narrow);
// Texts that devices send are CP1251.
std::string Cp1251ToUtf8(std::string_view cp1251);
std::string Utf8ToCp1251(std::string_view utf8);
// Generic conversion between two iconv charsets; unmappable input bytes become '?'.
std::string ConvertCharset(std::string_view in, const char* from, const char* to);
// printf into a std::string.
std::string Format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// Fills each "%s" and "%d" of a template (a string-table text) with the next argument, in
// order; a place without an argument stays as written. The template never reaches printf:
// pass numbers through std::to_string.
std::string FillText(const std::string& templ, std::initializer_list<std::string> args);
