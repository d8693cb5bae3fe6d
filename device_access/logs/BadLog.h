#pragma once
#include "LogFile.h"

#include <cstddef>
#include <cstdint>

// The text followed by ": %d (0x%x) - %s" with the code and its system message;
// code -1 stands for the thread's last system error, code 0 adds nothing.
std::string FormatErrorText(const std::string& text, int32_t code);

// The error log ("Kavrex_%07d.Bad"); it relies on the event log having made the folder.
class CBadLog : public CLogFile {
public:
    CBadLog() : CLogFile(".Bad", false) {}
    bool LogError(const std::string& text, int32_t code);
    // The text with " %02X" for each byte, as one line.
    bool LogHex(const std::string& text, const uint8_t* bytes, size_t count);
};
