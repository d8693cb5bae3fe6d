#pragma once
#include <cstdint>
#include <string>

// The failure of a configuration load, a server call or a page command: a ready text and the
// failing call's result code (0 when none). Thrown by value, caught by reference; deliberately
// not a std::exception, so catch ladders tell it apart as the program's own.
class ErrorXML {
public:
    ErrorXML(std::string text, int32_t code);
    // The action text of a string-table id.
    ErrorXML(int actionId, int32_t code);
    // "<action> элемента <tag>".
    ErrorXML(int actionId, int32_t code, const std::string& tag);
    // "<action> параметра <attribute> элемента <tag>".
    ErrorXML(int actionId, int32_t code, const std::string& tag, const std::string& attribute);
    ErrorXML(const std::string& action, int32_t code, const std::string& tag);
    ErrorXML(const std::string& action, int32_t code, const std::string& tag, const std::string& attribute);

    // Text of a string-table id, at most 255 characters, "S<id>" when the table lacks it.
    static std::string ActionText(int actionId);

    std::string m_strText;
    int32_t m_nCode = 0;
};

// The first `maxChars` characters of a UTF-8 text.
std::string TruncateChars(const std::string& utf8, size_t maxChars);
