#pragma once
#include <cstdint>
#include <string>

// The payloads of the IAP answers of kinds 1 and 2 (bytes as CMes::Unpack gives them).

enum IapPageStateByte {
    kIapPageEmpty = 0x55,
    kIapPageValid = 0xAA,
    kIapPageLoading = 0xBB,
};

struct IapModuleParams {
    int nBootHw = 0;      // hardware part of the boot loader
    int nBootSw = 0;      // software part of the boot loader
    int nPageCount = 0;
    int nActivePage = 0;  // 0: the boot loader runs
};
// False (a distorted answer) with fewer than 4 bytes.
bool IapParseModuleParams(const uint8_t* bytes, int n, IapModuleParams& out);

struct IapPageDescriptor {
    int nState = 0;  // 0x55 empty, 0xAA valid, 0xBB being loaded, else unusable
    int nSize = 0;   // valid pages only
    int nHw = 0;     // required hardware part
    int nSw = 0;     // required software part
    std::string strName;  // valid pages only; up to 8 characters, UTF-8
};
// False (a distorted answer) with fewer than 16 bytes.
bool IapParseDescriptor(const uint8_t* bytes, int n, IapPageDescriptor& out);

// What a descriptor writes into its page's row: the size or state text, the two parts in
// decimal, the name (an empty page keeps the name it had) and the row state (1 unusable or
// loading, 2 empty, 3 valid).
struct IapPageRowTexts {
    std::string strSize, strHw, strSw;
    bool bSetName = false;
    std::string strName;
    int nState = 1;
};
IapPageRowTexts IapDescriptorRow(const IapPageDescriptor& d);
