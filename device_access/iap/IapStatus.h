#pragma once
#include <cstdint>

class CMes;
class CDev;
class CSlot;

// The probe exchanges that precede IAP work, and the answers that identify a device.

constexpr int kIapNvramOn = 0x55;  // high byte of lift parameter 8: user NVRAM on

// Lift unit: parameter requests 0 and 8 on port 15 and the status request on port 0, one
// frame. Node device: commands 40 and 56, one frame. Node device, second step: command 42
// (10, 0, 0, 0). Each holds the slot's send lock across its sends and the flush; false when
// a packet cannot be built.
bool IapSendLiftProbe(CDev& dev);
bool IapSendHubProbe(CSlot& slot);
bool IapSendHubVersionRequest(CSlot& slot);

// A word parameter answer of a lift unit (command 26, port 15); byte answers do not count.
bool IapLiftParam(const CMes& mes, int& addr, int& val);

struct IapCpuRecord {
    int nSlot = 0;  // processor slot; 0 = no record
    int nCode = 0;
    int nMajor = 0, nMinor = 0, nBuild = 0;
};

// A lift unit's status answer (command 26, port 0). d = CMes::GetData, n = GetDataLen.
struct IapLiftStatus {
    int nFormat = 1;       // 3 when n > 24 and d6 == 0, else 2 when n == 24, else 1
    int nDevType = 0;      // d2
    bool bIap = false;     // d4 bit 4
    int nTypeCode = 0;     // format 1: d5; formats 2 and 3: d5 | d7 << 6
    int nPlatform = 0;     // formats 2 and 3: d8
    int nVersion[3] = {};  // formats 2 and 3: d9, d10, d11
    // Format 3 only.
    int nClass = 0;
    int nPlatform3 = 0;
    int nTypeCode3 = 0;
    uint8_t nLocalization = 0;
    IapCpuRecord cpus[3];
    int nCpuCount = 0;  // the first record always; the next while their slot is not 0
};
bool IapDecodeLiftStatus(const CMes& mes, IapLiftStatus& out);

// A node device's status (command 24): its ready flag, bit 0 of symbol 9 (0 when shorter).
bool IapHubReady(const CMes& mes, bool& ready);
// The second processor's version from a command-10 answer: low and high byte.
bool IapHubSecondVersion(const CMes& mes, int& low, int& high);
