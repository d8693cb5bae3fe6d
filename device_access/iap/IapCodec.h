#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

class CMes;
class CDev;
class CSlot;

// The IAP page protocol: requests and write fragments, their carriage to a lift unit or a
// node device, answers, the fragment acknowledgement rule and the device's error texts.
// All request symbols are six bits.

enum IapRequestKind {
    kIapModuleParams = 1,
    kIapDescriptor = 2,
    kIapErase = 3,
    kIapWrite = 4,
    kIapActivate = 5,
    kIapPageState = 6,
};

constexpr int kIapFrameKind = 16;        // every IAP frame's kind byte
constexpr int kIapRequestSymbols = 4;
constexpr int kIapFragmentSymbols = 48;
constexpr int kIapFragmentBytes = 32;
constexpr int kIapMaxPage = 15;          // the request's page field has four bits
constexpr int kIapMaxFragments = 16384;  // fragment numbers have 14 bits: 512 KiB

// A lift unit is reached by command 58 through its slot and answers by command 26, on the
// port of the exchange.
constexpr int kIapLiftCommand = 58;
constexpr int kIapLiftAnswer = 26;
constexpr int kIapParamPort = 15;   // parameter requests and answers
constexpr int kIapStatusPort = 0;   // status request and answer
constexpr int kIapPort = 17;        // IAP requests and answers

// kind, page, 0, 0. False, and nothing written, for a kind outside 1 to 6 or a page that
// does not fit four bits.
bool IapMakeRequest(int kind, int page, uint8_t body[kIapRequestSymbols]);
// Fragment f of a page: 0x04 (last) or 0x24, page with bits 12-13 of f, bits 0-5 and 6-11
// of f, then the 32 bytes six bits per symbol. False for a page or f that does not fit.
bool IapMakeFragment(int page, int fragment, bool last, const uint8_t bytes[kIapFragmentBytes],
                     uint8_t body[kIapFragmentSymbols]);
// What a stored request keeps of itself.
inline int IapStoredKind(const uint8_t* body) { return body[0] & 0x1F; }
inline int IapStoredPage(const uint8_t* body) { return body[1] & 0x0F; }

// An image is sent whole or not at all: its length must be a multiple of 32 and at most
// 16384 fragments. On refusal strError says why.
struct IapImageCheck {
    bool bOk = false;
    int nFragments = 0;
    std::string strError;
};
IapImageCheck IapCheckImage(size_t length);
// The text for a page number that does not fit a request.
std::string IapPageRangeText(int page);

// The carriage of one request or fragment, in a frame of its own: to a lift unit as command
// 58 on port 17, to a node device as command 46 on port 1. The slot's send lock is held
// across the send and the flush. False when the request cannot be built; a failed
// SendFrame is thrown as ErrorXML.
bool IapSend(CDev& dev, const uint8_t* body, int n);
bool IapSend(CSlot& slot, const uint8_t* body, int n);

enum class IapCarriage { LiftUnit, NodeDevice };

struct IapAnswer {
    int nKind = 0;       // kind of the request answered
    bool bError = false;
    int nPage = 0;
    int nFragment = 0;   // 14 bits, kind 4
    int nErrorCode = 0;  // with the error bit
};
// The IAP answer in a packet: from a lift unit command 26 on port 17 (a0 = symbol 8), from
// a node device command 14 with port symbol 1 (a0 = symbol 7). False for any other packet.
// The payload of kinds 1 and 2 is CMes::Unpack of the packet: it starts at a4 for both.
bool IapFindAnswer(const CMes& mes, IapCarriage carriage, IapAnswer& answer);

// The device's error code as text, "???" when unknown, and the detail " (%d) %s".
std::string IapErrorText(int code);
std::string IapErrorDetail(int code);
// The error-log text of a request kind answered with the error bit, and of a kind-1 or
// kind-2 answer whose payload is too short. Empty for other kinds.
std::string IapKindErrorText(int kind);
std::string IapDistortedText(int kind);

// The answer k to fragment f: the last fragment wants k == f, any other k == f + 1; a lower
// k is a stale answer to wait past, a higher one breaks the load.
enum class IapAck { Accepted, Stale, Broken };
IapAck IapCheckAck(int fragment, bool last, int received, int& expected);
std::string IapAckBrokenText(int expected, int received);
