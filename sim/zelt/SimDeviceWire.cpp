/*
 * Turns a request frame's symbols into the six-bit symbol packets that a simulated lift unit or
 * node device answers with, appending each answer to out with its delay in ms. Answer picks the
 * lift or the hub path. Lift units read command 58 and answer by port with command-26 packets,
 * while node devices answer commands 40, 56, 42 and 46. Both paths can reach the IAP module, which
 * numbers every request so that scripted faults fire on the n-th one, and which changes the
 * device's pages as it goes.
 */
#include "SimDeviceWire.h"

#include <algorithm>
#include <chrono>
#include <utility>

namespace {
using Symbols = std::vector<uint8_t>;
constexpr int kLiftAnswer = 26, kParamPort = 15, kStatusPort = 0, kIapPort = 17;

// Three bytes to four six-bit symbols, low bits first.
Symbols PackBytes(const std::vector<uint8_t>& bytes)
{
    Symbols s;
    // Example: bytes 01 02 03 give symbols 01 08 30 00. A short last group is padded with zero
    // bytes, so every 1 to 3 bytes give 4 symbols.
    for (size_t i = 0; i < bytes.size(); i += 3) {
        const int b0 = bytes[i], b1 = i + 1 < bytes.size() ? bytes[i + 1] : 0,
                  b2 = i + 2 < bytes.size() ? bytes[i + 2] : 0;
        s.push_back(b0 & 0x3F);
        s.push_back(((b0 >> 6) & 0x03) | ((b1 << 2) & 0x3C));
        s.push_back(((b1 >> 4) & 0x0F) | ((b2 << 4) & 0x30));
        s.push_back((b2 >> 2) & 0x3F);
    }
    return s;
}

std::vector<uint8_t> UnpackSymbols(const uint8_t* s, int groups)
{
    std::vector<uint8_t> out;
    for (int g = 0; g < groups; ++g) {
        const uint8_t* q = s + 4 * g;
        out.push_back(static_cast<uint8_t>((q[0] & 0x3F) | ((q[1] & 0x03) << 6)));
        out.push_back(static_cast<uint8_t>(((q[1] & 0x3C) >> 2) | ((q[2] & 0x0F) << 4)));
        out.push_back(static_cast<uint8_t>(((q[2] & 0x30) >> 4) | ((q[3] & 0x3F) << 2)));
    }
    return out;
}

// Writes `count` bits of v into the stream that begins at symbol `at`.
void PutBits(Symbols& d, int at, int firstBit, int count, int v)
{
    for (int i = 0; i < count; ++i) {
        const int bit = firstBit + i;
        // Bits run six to a symbol, starting at symbol at; the vector grows as needed, and bits
        // are only OR-ed in, so the target bits must start at zero. Example: firstBit 4 with count
        // 8 fills bits 4-5 of symbol at and bits 0-5 of the next symbol.
        const size_t sym = static_cast<size_t>(at + bit / 6);
        if (d.size() <= sym) d.resize(sym + 1, 0);
        if ((v >> i) & 1) d[sym] |= static_cast<uint8_t>(1 << (bit % 6));
    }
}

// A lift unit's command-26 packet: its device pair, then the data symbols. On ports 15 and 17 a
// last symbol with bit 5 would announce a further packet, so one 0 symbol closes such an answer
// (unless the device omits it). The status formats are told apart by length: never padded.
Symbols LiftPacket(const SimDevice& d, int node, int slot, int addr, int port, Symbols data, bool close = true)
{
    // Example: IAP data ending in 0x20 gets a 0 appended, while data ending in 0, or any status
    // answer, is left as it is.
    if (close && port != kStatusPort && !d.noClose && !data.empty() && (data.back() & 0x20)) data.push_back(0);
    Symbols p = SimDeviceWire::Head(node, slot, kLiftAnswer);
    p.resize(8);
    // The pair carries only four bits of port, so ports 16 and up set bit 7 of the address: port
    // 17 goes out as addr | 0x80 with port 1, and AnswerLift adds the 16 back when decoding.
    SimDeviceWire::EncodePair(addr | (port >= 16 ? 0x80 : 0), port & 0x0F, &p[6]);
    p.insert(p.end(), data.begin(), data.end());
    return p;
}

Symbols HubPacket(int node, int slot, int cmd, const Symbols& data)
{
    Symbols p = SimDeviceWire::Head(node, slot, cmd);
    p.insert(p.end(), data.begin(), data.end());
    return p;
}

Symbols LiftStatus(const SimDevice& d)
{
    const SimImage& img = d.Current();
    Symbols s(4, 0);  // the data symbols after the device pair
    s[0] = static_cast<uint8_t>(d.devType & 0x3F);
    s[2] = d.iap ? 0x10 : 0;
    s[3] = static_cast<uint8_t>(d.typeCode & 0x3F);
    if (d.format == 1) {
        s.resize(10, 0);
        return s;
    }
    s.resize(22, 0);
    s[5] = static_cast<uint8_t>((d.typeCode >> 6) & 0x3F);
    s[6] = static_cast<uint8_t>(d.platform & 0x3F);
    for (int i = 0; i < 3; ++i) s[static_cast<size_t>(7 + i)] = static_cast<uint8_t>(img.version[i] & 0x3F);
    if (d.format == 2) return s;
    const int at = 28;
    s.resize(at, 0);
    s[22] = static_cast<uint8_t>((d.cls & 3) << 4);
    s[23] = static_cast<uint8_t>((d.cls >> 2) & 0x3F);
    s[24] = static_cast<uint8_t>((d.platform3 & 0x0F) | ((d.typeCode3 >> 8) & 3) << 4);
    s[25] = static_cast<uint8_t>(((d.typeCode3 >> 10) & 3) | (d.typeCode3 & 0x0F) << 2);
    s[26] = static_cast<uint8_t>(((d.typeCode3 >> 4) & 0x0F) | (d.localization & 3) << 4);
    s[27] = static_cast<uint8_t>((d.localization >> 2) & 0x3F);
    for (size_t i = 0; i < d.cpus.size(); ++i) {
        const SimDevice::Cpu& c = d.cpus[i];
        // Each processor takes 32 bits starting at symbol 28: slot and code four bits each, then
        // major, minor and build eight bits each.
        const int b = 32 * static_cast<int>(i);
        PutBits(s, at, b, 4, c.slot);
        PutBits(s, at, b + 4, 4, c.code);
        PutBits(s, at, b + 8, 8, c.major);
        PutBits(s, at, b + 16, 8, c.minor);
        PutBits(s, at, b + 24, 8, c.build);
    }
    // For one processor, n is 30 + 6 = 36 and the data become 34 symbols, which the processor bits
    // already fill; with no processors, the data stay at 28.
    const size_t n = 30 + (32 * d.cpus.size() + 5) / 6;
    s.resize(std::max(n - 2, s.size()), 0);
    return s;
}

int64_t NowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// A voice link on the slot from the answer's time for ms, in place of the answer.
void StartVoiceLink(const SimDevice& d, int node, int slot, int ms, std::vector<SimAnswer>& out)
{
    // Value 1 is sent at the answer's latency and value 2 ms later; true is passed where other
    // answers pass splitFrames.
    out.push_back({SimDeviceWire::VoiceLink(node, slot, 1), d.latencyMs, true});
    out.push_back({SimDeviceWire::VoiceLink(node, slot, 2), d.latencyMs + ms, true});
}

// The IAP module: descriptors, erase, fragment writes with validation at the last one, activation.
void AnswerIap(SimDevice& d, int node, int slot, int addr, const uint8_t* body, int n, std::vector<SimAnswer>& out)
{
    // The request is counted before any check, so short or unreadable requests still take a
    // request number and a time; faults are looked up by this number.
    const int number = ++d.iapRequests;
    d.requestTimes.push_back(NowMs());
    d.requestKinds.push_back(n > 0 ? body[0] & 0x1F : 0);
    if (n < 4) return;  // not a request this module reads
    const int kind = body[0] & 0x1F;
    int page = body[1] & 0x0F;
    const auto f = d.faults.find(number);
    const bool faulty = f != d.faults.end();
    const SimFault fault = faulty ? f->second : SimFault();
    if (faulty && fault.kind == SimFault::Silence) return;
    if (faulty && fault.kind == SimFault::VoiceLink) {
        out.push_back({SimDeviceWire::VoiceLink(node, slot, 1), d.latencyMs, true});
        out.push_back({SimDeviceWire::VoiceLink(node, slot, 2), d.latencyMs + fault.value, true});
        return;
    }
    // A scripted error code is set before the switch. Kinds 2, 3 and 5 then skip their work, kind
    // 4 skips the write but still computes its acknowledgement, and any payload is replaced by the
    // code in the answer.
    int error = faulty && (fault.kind == SimFault::Error || fault.kind == SimFault::ErrorOtherPage) ? fault.value : 0;
    int fragment = 0, delay = 0;
    std::vector<uint8_t> payload;
    auto valid = [&](int p) { return p >= 1 && p <= d.pageCount && p <= 8; };
    switch (kind) {
    case 1:  // module parameters
        payload = {static_cast<uint8_t>(d.bootHw), static_cast<uint8_t>(d.bootSw), static_cast<uint8_t>(d.pageCount),
                   static_cast<uint8_t>(d.activePage)};
        break;
    case 2: {  // page descriptor
        if (error) break;
        // Unlike erase and writes, a descriptor is given for pages above 8 up to pageCount; such
        // pages are reported as empty.
        if (page < 1 || page > d.pageCount) {
            error = 4;
            break;
        }
        static const SimPage none;
        const SimPage& p = page <= 8 ? d.pages[page] : none;
        const int size = static_cast<int>(p.data.size());
        payload.assign(16, 0);
        payload[0] = static_cast<uint8_t>(p.state);
        payload[1] = page == d.activePage ? 0x55 : 0;
        payload[2] = static_cast<uint8_t>(size & 0xFF);
        payload[3] = static_cast<uint8_t>((size >> 8) & 0xFF);
        payload[4] = static_cast<uint8_t>(p.hw);
        payload[5] = static_cast<uint8_t>(p.sw);
        // The size is sent as three bytes, low byte first, with 0xFF in place of a zero third
        // byte. Example: 64 bytes give 40 and 00 in the first two and FF in the third.
        payload[6] = (size >> 16) ? static_cast<uint8_t>(size >> 16) : 0xFF;
        for (size_t i = 0; i < 8 && i < p.name.size(); ++i) payload[8 + i] = static_cast<uint8_t>(p.name[i]);
        break;
    }
    case 3:  // erase
        if (error) break;
        if (!valid(page)) error = 4;
        else if (page == d.activePage) error = 8;
        else {
            // Erasing resets the page to an empty one (state 0x55, no data), and the answer is
            // delayed by eraseBusyMs.
            d.pages[page] = SimPage();
            delay = d.eraseBusyMs;
        }
        break;
    case 4: {  // fragment write
        // The fragment number has 14 bits: six from body[2], six from body[3], and two from bits
        // 4-5 of body[1], which also holds the page.
        fragment = (body[2] & 0x3F) | (body[3] & 0x3F) << 6 | (body[1] & 0x30) << 8;
        const bool last = (body[0] & 0x20) == 0;
        if (!error) {
            SimPage& p = d.pages[std::min(page, 8)];
            // have counts the 32-byte fragments already written; a fragment past it is error 7,
            // and one equal to it is written.
            const int have = static_cast<int>(p.data.size()) / 32;
            if (!valid(page)) error = 4;
            else if (page == d.activePage) error = 3;
            else if (p.state != 0x55 && p.state != 0xBB) error = 1;
            else if (fragment > have) error = 7;
            else if (n < 48) error = 6;
            else {
                // A resent fragment that was written already is acknowledged again, not written twice.
                if (fragment == have) {
                    // A fragment needs 4 header symbols and 44 data symbols; the 11 groups unpack
                    // to 33 bytes, of which 32 are kept.
                    const std::vector<uint8_t> bytes = UnpackSymbols(body + 4, 11);
                    p.data.insert(p.data.end(), bytes.begin(), bytes.begin() + 32);
                    p.state = 0xBB;
                }
                if (last) {
                    // The last fragment, marked by a clear bit 5 in body[0], makes the page valid
                    // and gives it the loaded page's name and image.
                    p.state = 0xAA;
                    p.name = d.loadedName;
                    p.image = d.loadedImage;
                }
            }
        }
        // A fragment that is not the last is acknowledged with the number expected next, and a
        // last one with its own number: fragment 4 that is not last answers 5.
        fragment = last ? fragment : fragment + 1;
        break;
    }
    case 5:  // activation: the device reports the activated image from now on
        if (error) break;
        // Page 0 is accepted without checks; other pages must be valid and in state 0xAA.
        if (page != 0 && (!valid(page) || d.pages[page].state != 0xAA)) error = 9;
        else d.activePage = page;
        break;
    case 6: break;  // page state
    default: error = 5; break;
    }
    // These faults change only the answer; the page changes above have already been made.
    if (faulty && fault.kind == SimFault::AckOffset) fragment += fault.value;
    if (faulty && (fault.kind == SimFault::WrongPage || fault.kind == SimFault::ErrorOtherPage)) page = (page + 1) & 0x0F;
    const int answeredKind = faulty && fault.kind == SimFault::WrongKind ? kind % 6 + 1 : kind;
    if (faulty && fault.kind == SimFault::Distort) payload.resize(static_cast<size_t>(std::max(fault.value, 0)));

    // The answer head holds the kind, with bit 5 marking an error; then the page, with the
    // fragment's top two bits in bits 4-5; then the fragment's low twelve bits in two symbols.
    Symbols a = {static_cast<uint8_t>(answeredKind | (error ? 0x20 : 0)),
                 static_cast<uint8_t>(page | ((fragment & 0x3000) >> 8)), static_cast<uint8_t>(fragment & 0x3F),
                 static_cast<uint8_t>((fragment >> 6) & 0x3F)};
    if (error) {
        a.push_back(static_cast<uint8_t>(error));
    } else {
        const Symbols s = PackBytes(payload);
        a.insert(a.end(), s.begin(), s.end());
    }
    // noFinal drops the closing 0 symbol, except on an answer scripted as incomplete, which ends
    // in 0x20 instead.
    if (faulty && fault.kind == SimFault::Incomplete) a.push_back(0x20);
    else if (!d.noFinal) a.push_back(0);

    Symbols packet;
    if (d.lift) {
        // An answer scripted as incomplete keeps its announcing last symbol.
        packet = LiftPacket(d, node, slot, addr, kIapPort, a, !(faulty && fault.kind == SimFault::Incomplete));
    } else {
        // Node devices answer IAP in a command-14 packet whose data start with a 1 symbol, the
        // same symbol that AnswerHub requires at that place in command-46 requests.
        a.insert(a.begin(), 1);
        packet = HubPacket(node, slot, 14, a);
    }
    out.push_back({packet, d.latencyMs + delay, false});
    if (faulty && fault.kind == SimFault::Duplicate) out.push_back(out.back());
}

void AnswerLift(SimDevice& d, int node, int slot, int addr, const Symbols& req, std::vector<SimAnswer>& out)
{
    // Only command-58 requests with a full device pair are read; a request for another address on
    // the slot is ignored.
    if (req.size() < 8 || req[5] != 58) return;
    int a, port;
    SimDeviceWire::DecodePair(&req[6], &a, &port);
    if (a & 0x80) port += 16;
    if ((a & 0x7F) != addr) return;
    const uint8_t* body = req.data() + 8;
    const int n = static_cast<int>(req.size()) - 8;
    if (port == kIapPort) {
        if (!d.silent) AnswerIap(d, node, slot, addr, body, n, out);
        return;
    }
    if (port == kParamPort) {
        // Parameter requests stay unanswered while silent probes or a probe voice link are
        // pending, so a silenced probe gets neither parameters nor status.
        if (d.silent || d.noParams || d.silentProbes > 0 || d.probeVoiceLinkMs > 0 || n < 1) return;
        const int p = body[0];
        // Parameter 0 answers the active image's word and parameter 8 answers nvram in the high
        // byte, so nvram 3 gives 0x0300; any other parameter answers 0.
        const int val = p == 0 ? d.Current().word : p == 8 ? d.nvram << 8 : 0;
        out.push_back({LiftPacket(d, node, slot, addr, kParamPort,
                                  PackBytes({static_cast<uint8_t>(p & 0x7F), static_cast<uint8_t>(val & 0xFF),
                                             static_cast<uint8_t>((val >> 8) & 0xFF)})),
                       d.latencyMs, d.splitFrames});
        return;
    }
    if (port != kStatusPort) return;
    ++d.probes;
    if (d.silent) return;
    if (d.silentProbes > 0) {
        --d.silentProbes;
        return;
    }
    if (d.probeVoiceLinkMs > 0) {
        // std::exchange clears probeVoiceLinkMs, so only the next probe starts a link.
        StartVoiceLink(d, node, slot, std::exchange(d.probeVoiceLinkMs, 0), out);
        return;
    }
    SimAnswer status{LiftPacket(d, node, slot, addr, kStatusPort, LiftStatus(d)), d.latencyMs, d.splitFrames};
    // The status request comes last in a probe: "first" puts it ahead of the parameter answers.
    auto firstOfProbe = out.end();
    while (firstOfProbe != out.begin() && std::prev(firstOfProbe)->packet.size() > 8 &&
           std::prev(firstOfProbe)->packet[5] == kLiftAnswer)
        --firstOfProbe;
    out.insert(d.statusFirst ? firstOfProbe : out.end(), status);
}

void AnswerHub(SimDevice& d, int node, int slot, const Symbols& req, std::vector<SimAnswer>& out)
{
    const int cmd = req[5];
    d.commands.push_back(cmd);
    if (d.silent) return;
    const SimImage& img = d.Current();
    switch (cmd) {
    case 40:
    case 56: {
        // A probe is command 40, with 56 behind it in the same frame or alone after an activation.
        if (cmd == 40) {
            // probeSilenced is kept on the device so that the command 56 following a 40 shares its
            // fate; a 56 that comes alone reuses the last probe's value.
            ++d.probes;
            d.probeSilenced = d.silentProbes > 0;
            if (d.probeSilenced) --d.silentProbes;
            if (!d.probeSilenced && d.probeVoiceLinkMs > 0) {
                StartVoiceLink(d, node, slot, std::exchange(d.probeVoiceLinkMs, 0), out);
                d.probeSilenced = true;
            }
        }
        if (d.probeSilenced) return;
        if (cmd == 56 && d.noStatus) return;
        SimAnswer a{cmd == 40 ? HubPacket(node, slot, 8,
                                          {0, 0, static_cast<uint8_t>(d.hubType & 0x3F),
                                           static_cast<uint8_t>(img.version[1] & 0x3F),
                                           static_cast<uint8_t>(img.version[2] & 0x3F), static_cast<uint8_t>(d.v5 & 0x3F),
                                           static_cast<uint8_t>(d.v6 & 0x3F)})
                              : HubPacket(node, slot, 24, {0, 0, 0, static_cast<uint8_t>(d.ready ? 1 : 0)}),
                    d.latencyMs, d.splitFrames};
        // The status answers its own request; reversed, it goes ahead of the identification.
        if (cmd == 56 && d.reverse && !out.empty() && out.back().packet[5] == 8)
            out.insert(out.end() - 1, a);
        else
            out.push_back(a);
        return;
    }
    case 42: {
        // Example: the default 0x0302 gives the data symbols 10, 3, 8, 0.
        const int v = d.secondVersion;
        out.push_back({HubPacket(node, slot, 10,
                                 {10, static_cast<uint8_t>((v >> 8) & 0x3F),
                                  static_cast<uint8_t>(((v & 0x0F) << 2) | ((v >> 14) & 3)),
                                  static_cast<uint8_t>(((v >> 4) & 0x0F) << 2)}),
                       d.latencyMs, d.splitFrames});
        return;
    }
    case 46:
        // Only command-46 requests whose symbol 6 is 1 are passed on, with the IAP body starting
        // after that symbol and address 0.
        if (req.size() < 7 || req[6] != 1) return;
        AnswerIap(d, node, slot, 0, req.data() + 7, static_cast<int>(req.size()) - 7, out);
        return;
    default: return;
    }
}
}  // namespace

void SimDeviceWire::EncodePair(int first, int second, uint8_t* out)
{
    // The first value's eight bits are split, with the high six in out[0] and the low two in bits
    // 4-5 of out[1] beside the second value's four bits. Example: 255 and 15 give 3F 3F.
    out[0] = static_cast<uint8_t>((first >> 2) & 0x3F);
    out[1] = static_cast<uint8_t>(((first << 4) & 0x30) | (second & 0x0F));
}

void SimDeviceWire::DecodePair(const uint8_t* in, int* first, int* second)
{
    *first = ((in[0] << 2) & 0xFC) | ((in[1] >> 4) & 3);
    *second = in[1] & 0x0F;
}

std::vector<uint8_t> SimDeviceWire::Head(int node, int slot, int cmd)
{
    Symbols p(6, 0);
    EncodePair(node, slot, &p[0]);
    EncodePair(255, 15, &p[2]);  // to the computer's own link
    p[5] = static_cast<uint8_t>(cmd);
    return p;
}

std::vector<uint8_t> SimDeviceWire::VoiceLink(int node, int slot, int value)
{
    Symbols p = Head(node, slot, 31);
    p.push_back(1);  // sub-code 1: the long value follows, six bits a symbol
    // The value goes out as six symbols of six bits each, low bits first, from its 32-bit unsigned
    // form; 2 gives 2 0 0 0 0 0.
    for (int i = 0; i < 6; ++i) p.push_back(static_cast<uint8_t>((static_cast<uint32_t>(value) >> (6 * i)) & 0x3F));
    return p;
}

void SimDeviceWire::Answer(SimDevice& d, int node, int slot, int addr, const Symbols& request, std::vector<SimAnswer>& out)
{
    // Anything shorter than the six-symbol head is dropped; a device takes the hub path only after
    // MakeHub has cleared lift.
    if (request.size() < 6) return;
    if (d.lift) AnswerLift(d, node, slot, addr, request, out);
    else AnswerHub(d, node, slot, request, out);
}
