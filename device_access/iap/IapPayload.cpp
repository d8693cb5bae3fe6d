/*
 * Decodes the byte payloads of module-parameter and page-descriptor answers, then turns a
 * descriptor into the texts and state of its page row.
 */
#include "IapPayload.h"

#include "AppLogs.h"
#include "Text.h"

bool IapParseModuleParams(const uint8_t* bytes, int n, IapModuleParams& out)
{
    // The output is reset first, so a short answer leaves it at its defaults.
    out = IapModuleParams();
    if (bytes == nullptr || n < 4) return false;
    out.nBootHw = bytes[0];
    out.nBootSw = bytes[1];
    out.nPageCount = bytes[2];
    out.nActivePage = bytes[3];
    return true;
}

bool IapParseDescriptor(const uint8_t* bytes, int n, IapPageDescriptor& out)
{
    out = IapPageDescriptor();
    if (bytes == nullptr || n < 16) return false;
    out.nState = bytes[0];
    out.nHw = bytes[4];
    out.nSw = bytes[5];
    if (out.nState == kIapPageValid) {
        // A high size byte of 0xFF counts as 0: bytes 2 and 3 of 0x34 and 0x12, with 0xFF at byte
        // 6, give size 0x1234.
        int high = bytes[6] == 0xFF ? 0 : bytes[6];
        out.nSize = high << 16 | bytes[3] << 8 | bytes[2];
        // The name is up to eight bytes from offset 8, ending at the first zero byte.
        size_t len = 0;
        while (len < 8 && bytes[8 + len] != 0) ++len;
        // Page names come from the device in CP1251.
        out.strName = Cp1251ToUtf8(std::string_view(reinterpret_cast<const char*>(bytes + 8), len));
    }
    return true;
}

IapPageRowTexts IapDescriptorRow(const IapPageDescriptor& d)
{
    IapPageRowTexts row;
    row.strHw = std::to_string(d.nHw);
    row.strSw = std::to_string(d.nSw);
    // Any state byte other than the three known ones is shown with text 2256 and row state 1.
    switch (d.nState) {
    case kIapPageEmpty:
        row.strSize = GetString(2271);
        row.nState = 2;
        break;
    case kIapPageValid:
        row.strSize = std::to_string(d.nSize);
        row.bSetName = true;
        row.strName = d.strName;
        row.nState = 3;
        break;
    case kIapPageLoading:
        row.strSize = GetString(2228);
        row.bSetName = true;
        row.nState = 1;
        break;
    default:
        row.strSize = GetString(2256);
        row.bSetName = true;
        row.nState = 1;
        break;
    }
    return row;
}
