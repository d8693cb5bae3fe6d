#pragma once
#include <cstdint>
#include <string>

// The localisation pair of a catalogue entry: the processor code and the device's localisation.
struct FirmwareLocalization {
    // "a:b" (decimal; no digits read as 0). Any other number of parts throws FormatError
    // and changes nothing.
    FirmwareLocalization& operator=(const std::string& text);

    int32_t first = 0;
    int32_t second = 0;
};
