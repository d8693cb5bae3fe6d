#pragma once
#include <stdexcept>
#include <string>

// A dotted text (version, localisation) of the wrong shape. Thrown by value.
class FormatError : public std::runtime_error {
public:
    explicit FormatError(const std::string& text) : std::runtime_error(text) {}
};
