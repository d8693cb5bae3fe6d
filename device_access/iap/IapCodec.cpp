/*
 * Encodes IAP requests and write fragments into six-bit symbols and sends them over a device's or
 * slot's frame channel. It also decodes answers back into kind, page and fragment, and turns error
 * codes and image checks into string-table texts.
 */
#include "IapCodec.h"

#include "AppLogs.h"
#include "Dev.h"
#include "Mes.h"
#include "Slot.h"
#include "Text.h"

namespace {
constexpr int kHubPort = 1, kHubAnswer = 14;

constexpr int kTextAckBroken = 2207;
constexpr int kTextImageLength = 2231;
constexpr int kTextImageTooLong = 46601;
constexpr int kTextPageRange = 46602;
}  // namespace

bool IapMakeRequest(int kind, int page, uint8_t body[kIapRequestSymbols])
{
    if (kind < kIapModuleParams || kind > kIapPageState || page < 0 || page > kIapMaxPage) return false;
    body[0] = static_cast<uint8_t>(kind);
    body[1] = static_cast<uint8_t>(page);
    body[2] = 0;
    body[3] = 0;
    return true;
}

bool IapMakeFragment(int page, int fragment, bool last, const uint8_t bytes[kIapFragmentBytes],
                     uint8_t body[kIapFragmentSymbols])
{
    if (page < 0 || page > kIapMaxPage || fragment < 0 || fragment >= kIapMaxFragments) return false;
    body[0] = last ? 0x04 : 0x24;
    // Bits 12-13 of the fragment move to bits 4-5 beside the page: fragment 4100 gives page |
    // 0x10, then 4 and 0.
    body[1] = static_cast<uint8_t>(page | ((fragment & 0x3000) >> 8));
    body[2] = static_cast<uint8_t>(fragment & 0x3F);
    body[3] = static_cast<uint8_t>((fragment >> 6) & 0x3F);
    // Three bytes to four symbols, low bits first; the eleventh group has a third byte of 0.
    for (int g = 0; g < 11; ++g) {
        int i = 3 * g;
        int b0 = bytes[i], b1 = bytes[i + 1], b2 = i + 2 < kIapFragmentBytes ? bytes[i + 2] : 0;
        uint8_t* s = body + 4 + 4 * g;
        // Byte 0xFF with b1 = 0 gives symbols 0x3F and 0x03, because its top two bits open the
        // next symbol.
        s[0] = static_cast<uint8_t>(b0 & 0x3F);
        s[1] = static_cast<uint8_t>(((b0 >> 6) & 0x03) | ((b1 << 2) & 0x3C));
        s[2] = static_cast<uint8_t>(((b1 >> 4) & 0x0F) | ((b2 << 4) & 0x30));
        s[3] = static_cast<uint8_t>((b2 >> 2) & 0x3F);
    }
    return true;
}

IapImageCheck IapCheckImage(size_t length)
{
    IapImageCheck r;
    // Length 64 gives 2 fragments, 33 is refused, and 0 passes with no fragments.
    if (length % kIapFragmentBytes != 0) {
        r.strError = GetString(kTextImageLength);
    } else if (length / kIapFragmentBytes > static_cast<size_t>(kIapMaxFragments)) {
        r.strError = GetString(kTextImageTooLong);
    } else {
        r.bOk = true;
        r.nFragments = static_cast<int>(length / kIapFragmentBytes);
    }
    return r;
}

std::string IapPageRangeText(int page) { return FillText(GetString(kTextPageRange), {std::to_string(page)}); }

bool IapSend(CDev& dev, const uint8_t* body, int n)
{
    if (dev.m_pSlot == nullptr) return false;
    // The lock is held from the command through the flush, so another sender taking the same lock
    // cannot put a frame between them.
    auto lock = dev.m_pSlot->LockSend();
    // A refused command returns false before any flush.
    if (!dev.SendCommand(kIapFrameKind, kIapLiftCommand, kIapPort, body, n, -1)) return false;
    dev.Flush();
    return true;
}

bool IapSend(CSlot& slot, const uint8_t* body, int n)
{
    auto lock = slot.LockSend();
    if (!slot.SendData(kIapFrameKind, kHubPort, body, n)) return false;
    slot.Flush();
    return true;
}

bool IapFindAnswer(const CMes& mes, IapCarriage carriage, IapAnswer& answer)
{
    // The answer is reset first, so a false result leaves it at its defaults.
    answer = IapAnswer();
    int a0;
    if (carriage == IapCarriage::LiftUnit) {
        if (mes.m_nCmd != kIapLiftAnswer || mes.m_nPort != kIapPort) return false;
        a0 = 2;
    } else {
        if (mes.m_nCmd != kHubAnswer || mes.GetData(0) != kHubPort) return false;
        a0 = 1;
    }
    // The kind is the low five bits of the first symbol and bit 5 is the error flag. The page is
    // the low four bits of the second symbol, whose bits 4-5 are fragment bits 12-13, mirroring
    // IapMakeFragment.
    int s0 = mes.GetData(a0), s1 = mes.GetData(a0 + 1);
    answer.nKind = s0 & 0x1F;
    answer.bError = (s0 & 0x20) != 0;
    answer.nPage = s1 & 0x0F;
    answer.nFragment = (mes.GetData(a0 + 2) & 0x3F) | (mes.GetData(a0 + 3) & 0x3F) << 6 | (s1 & 0x30) << 8;
    if (answer.bError) answer.nErrorCode = mes.GetData(a0 + 4);
    return true;
}

std::string IapErrorText(int code)
{
    // Codes 1 to 9 map to consecutive texts, so code 3 reads text 2259.
    if (code >= 1 && code <= 9) return GetString(2256 + code);
    if (code == 10) return GetString(2289);
    if (code == 11) return GetString(2290);
    return "???";
}

std::string IapErrorDetail(int code) { return " (" + std::to_string(code) + ") " + IapErrorText(code); }

std::string IapKindErrorText(int kind)
{
    switch (kind) {
    case kIapModuleParams: return GetString(2245);
    case kIapDescriptor: return GetString(2247);
    case kIapErase: return GetString(2248);
    case kIapWrite: return GetString(2249);
    case kIapActivate: return GetString(2250);
    case kIapPageState: return GetString(2251);
    default: return {};
    }
}

std::string IapDistortedText(int kind)
{
    if (kind == kIapModuleParams) return GetString(2244);
    if (kind == kIapDescriptor) return GetString(2246);
    return {};
}

IapAck IapCheckAck(int fragment, bool last, int received, int& expected)
{
    // For fragment 5 that is not last, 6 is accepted, 5 is stale and 7 is broken. When 5 is the
    // last fragment, 5 is accepted.
    expected = last ? fragment : fragment + 1;
    if (received == expected) return IapAck::Accepted;
    return received < expected ? IapAck::Stale : IapAck::Broken;
}

std::string IapAckBrokenText(int expected, int received)
{
    // The expected number fills the first placeholder and the received number the second.
    return FillText(GetString(kTextAckBroken), {std::to_string(expected), std::to_string(received)});
}
