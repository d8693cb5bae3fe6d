#pragma once
#include <initializer_list>
#include <string>

// Fills each "%s" and "%d" of a string-table template with the next argument, in order; the
// template never reaches printf. Use std::to_string for the numbers.
std::string FillText(const std::string& templ, std::initializer_list<std::string> args);
