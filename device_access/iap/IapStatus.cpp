/*
 * Builds the probe frames sent to lift units and node devices, and decodes their answers into
 * plain values. Each send helper holds the slot's send lock across all its sends and the flush, so
 * its packets go out together. Each decoder first checks the answer's command and port, and zeroes
 * its outputs when they do not match. The lift status decoder picks one of three formats from the
 * data length and d6, then reads each format's fields in turn. For format 3 it also unpacks up to
 * three 32-bit processor records from a stream of six-bit symbols that starts at d30.
 */
#include "IapStatus.h"

#include "Dev.h"
#include "IapCodec.h"
#include "Mes.h"
#include "Slot.h"

namespace {

// Bits [first, first + count) of the stream that starts at bit 0 of d30, six bits a symbol.
int StreamBits(const CMes& mes, int first, int count)
{
    // Only the low six bits of each symbol belong to the stream. Bit i of the result is stream bit
    // first + i, found in symbol 30 + bit / 6 at position bit % 6; for example, stream bit 13 is
    // bit 1 of d32.
    int v = 0;
    for (int i = 0; i < count; ++i) {
        int bit = first + i;
        v |= ((mes.GetData(30 + bit / 6) >> (bit % 6)) & 1) << i;
    }
    return v;
}

IapCpuRecord CpuRecord(const CMes& mes, int index)
{
    // A record is 32 stream bits: a 4-bit slot, a 4-bit code, then three 8-bit version numbers.
    // Record 1 starts at bit 32, which is bit 2 of d35 (32 / 6 = 5, 32 % 6 = 2).
    int at = 32 * index;
    IapCpuRecord r;
    r.nSlot = StreamBits(mes, at, 4);
    r.nCode = StreamBits(mes, at + 4, 4);
    r.nMajor = StreamBits(mes, at + 8, 8);
    r.nMinor = StreamBits(mes, at + 16, 8);
    r.nBuild = StreamBits(mes, at + 24, 8);
    return r;
}
}  // namespace

bool IapSendLiftProbe(CDev& dev)
{
    // Without a slot there is no send lock to hold, so nothing is sent.
    if (dev.m_pSlot == nullptr) return false;
    static const uint8_t param0[4] = {0, 0, 0, 0};
    static const uint8_t param8[4] = {8, 0, 0, 0};
    auto lock = dev.m_pSlot->LockSend();
    // The && chain stops at the first send that fails, and the later requests are then not sent.
    // The flush still runs.
    bool ok = dev.SendCommand(kIapFrameKind, kIapLiftCommand, kIapParamPort, param0, 4, -1) &&
              dev.SendCommand(kIapFrameKind, kIapLiftCommand, kIapParamPort, param8, 4, -1) &&
              dev.SendCommand(kIapFrameKind, kIapLiftCommand, kIapStatusPort, nullptr, 0, -1);
    dev.Flush();
    return ok;
}

bool IapSendHubProbe(CSlot& slot)
{
    auto lock = slot.LockSend();
    bool ok = slot.SendShort(kIapFrameKind, 40, 0) && slot.SendShort(kIapFrameKind, 56, 0);
    slot.Flush();
    return ok;
}

bool IapSendHubVersionRequest(CSlot& slot)
{
    static const uint8_t ask[4] = {10, 0, 0, 0};
    auto lock = slot.LockSend();
    bool ok = slot.SendCommand(kIapFrameKind, 42, ask, 4);
    slot.Flush();
    return ok;
}

bool IapLiftParam(const CMes& mes, int& addr, int& val)
{
    bool word = false;
    // GetParam reports through word whether the answer carried a word; byte answers are rejected.
    // On any mismatch, addr and val read 0.
    if (mes.m_nCmd != kIapLiftAnswer || mes.m_nPort != kIapParamPort || !mes.GetParam(addr, val, word) || !word) {
        addr = val = 0;
        return false;
    }
    return true;
}

bool IapDecodeLiftStatus(const CMes& mes, IapLiftStatus& out)
{
    // The output is reset first, so the early returns leave the defaults in every field the chosen
    // format does not set.
    out = IapLiftStatus();
    if (mes.m_nCmd != kIapLiftAnswer || mes.m_nPort != kIapStatusPort) return false;
    auto d = [&mes](int i) { return static_cast<int>(mes.GetData(i)); };
    int n = mes.GetDataLen();
    // For example, n = 24 gives format 2 whatever d6 holds. n = 30 gives format 3 when d6 is 0 and
    // format 1 otherwise. Any n below 24 gives format 1.
    out.nFormat = n > 24 && d(6) == 0 ? 3 : n == 24 ? 2 : 1;
    out.nDevType = d(2);
    out.bIap = (d(4) & 0x10) != 0;
    out.nTypeCode = d(5);
    if (out.nFormat == 1) return true;

    out.nTypeCode = d(5) | d(7) << 6;
    out.nPlatform = d(8);
    out.nVersion[0] = d(9);
    out.nVersion[1] = d(10);
    out.nVersion[2] = d(11);
    if (out.nFormat == 2) return true;

    out.nClass = d(25) << 2 | (d(24) & 0x30) >> 4;
    out.nPlatform3 = d(26) & 0x0F;
    // Builds a 12-bit code. Bits 10-11 come from the low two bits of d27, bits 8-9 from bits 4-5
    // of d26, bits 4-7 from the low four bits of d28, and bits 0-3 from bits 2-5 of d27.
    out.nTypeCode3 = (d(27) & 0x03) << 10 | ((d(26) & 0x30) >> 4) << 8 | (d(28) & 0x0F) << 4 | (d(27) & 0x3C) >> 2;
    out.nLocalization = static_cast<uint8_t>(d(29) << 2 | (d(28) & 0x30) >> 4);
    out.cpus[0] = CpuRecord(mes, 0);
    out.nCpuCount = 1;
    const int needs[3] = {0, 34, 40};  // a further record is read only when n exceeds these
    // Record 1 is read only when n > 34 and record 2 only when n > 40. The first record whose slot
    // is 0 ends the list, and no record after it is read.
    for (int i = 1; i < 3 && n > needs[i]; ++i) {
        IapCpuRecord r = CpuRecord(mes, i);
        if (r.nSlot == 0) break;
        out.cpus[i] = r;
        out.nCpuCount = i + 1;
    }
    return true;
}

bool IapHubReady(const CMes& mes, bool& ready)
{
    ready = false;
    if (mes.m_nCmd != 24) return false;
    // Fewer than 10 symbols always reads as not ready, yet the function still returns true for
    // command 24.
    ready = mes.m_nCount >= 10 && (mes.m_Sym[9] & 1) != 0;
    return true;
}

bool IapHubSecondVersion(const CMes& mes, int& low, int& high)
{
    int addr = 0, val = 0;
    low = high = 0;
    // GetParam10 decides whether this is a command-10 answer. On failure, low and high stay 0.
    if (!mes.GetParam10(addr, val)) return false;
    low = val & 0xFF;
    high = (val >> 8) & 0xFF;
    return true;
}
