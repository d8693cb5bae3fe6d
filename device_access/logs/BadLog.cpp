/*
 * Builds error-log lines: a text with a system code and that code's message, or a text followed by
 * a hex dump of bytes. Each is written as one line.
 */
#include "BadLog.h"

#include "SystemError.h"
#include "Text.h"

std::string FormatErrorText(const std::string& text, int32_t code)
{
    // Code -1 is resolved first, so if the thread's last error is 0 the text is returned alone.
    if (code == -1) code = LastSystemError();
    if (code == 0) return text;
    std::string message = SystemErrorText(code);
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r')) message.pop_back();
    return text + Format(": %d (0x%x) - ", code, static_cast<uint32_t>(code)) + message;
}

bool CBadLog::LogError(const std::string& text, int32_t code) { return Write(FormatErrorText(text, code)); }

bool CBadLog::LogHex(const std::string& text, const uint8_t* bytes, size_t count)
{
    std::string line = text;
    for (size_t i = 0; i < count; ++i) line += Format(" %02X", bytes[i]);
    return Write(line);
}
