#pragma once
#include "FirmwareLocalization.h"
#include "Version.h"

#include <cstdint>
#include <string>

// One image of the firmware catalogue. The catalogue makes the entries and never frees them;
// device records, the selection, the cache and the page workers hold pointers to them.
struct FirmwareEntry {
    int32_t m_nClass = 0;
    int32_t m_nPlatform = 0;
    int32_t m_nType = 0;
    uint8_t m_nProcessor = 0;  // index into the 15 slots of a FirmwareSelection
    FirmwareLocalization m_localization;
    Version m_version;
    std::string m_strDate;
    std::string m_strUrl;
    std::string m_strDescription;
    std::string m_strNote;
    std::string m_strHash;       // MD5, lower-case hex
    std::string m_strLocalPath;  // the verified cached copy; empty until there is one
    int32_t m_nSize = 0;
    int32_t m_nUseCount = 0;  // devices loading this image right now (worker only)
};
