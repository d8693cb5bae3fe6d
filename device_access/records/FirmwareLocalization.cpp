/*
 * Parses the localisation text "a:b" into the pair; a part that ReadLeadingInt32 rejects counts as
 * 0.
 */
#include "FirmwareLocalization.h"

#include "FormatError.h"
#include "TextParts.h"

namespace {
int32_t DecimalOrZero(const std::string& text)
{
    int32_t value = 0;
    return ReadLeadingInt32(text, value) ? value : 0;
}
}  // namespace

FirmwareLocalization& FirmwareLocalization::operator=(const std::string& text)
{
    // The parts are counted before anything is assigned, so a throw leaves both fields as they
    // were.
    if (CountParts(text, ':') != 2) throw FormatError("Неправильный формат присваеваемой строки локализации");
    const auto parts = SplitString(text, ':');
    first = DecimalOrZero(parts.at(0));
    second = DecimalOrZero(parts.at(1));
    return *this;
}
