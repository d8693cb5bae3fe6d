/*
 * Simulates the network side of the device bus: it checks each request frame, passes its packets
 * to the scenario's devices, and turns their answers into delayed answer frames. Request validates
 * the whole frame before any device sees it; an invalid frame is only counted and logged. Network
 * faults from the scenario are looked up by the device's next request number: BeforeSend applies
 * send failures and restarts, and Request forges extra answer frames through Forge. Answers are
 * grouped per device and delay, sorted by delay, and packed by Frame into frames of at most
 * kMaxFrame bytes. Counters and the log gather everything until ClearRecords.
 */
#include "SimNetwork.h"

#include <algorithm>
#include <cstdio>

namespace {
constexpr int kMaxFrame = 63;  // what the receiving side keeps of a frame
// Every name is preset to zero, so counters that never fire are still reported; Request's "bad-"
// keys are built from its reason words and match these entries.
const char* const kCounterNames[] = {"frames", "packets", "connects", "bad-header", "bad-kind", "bad-length",
                                     "bad-symbol", "bad-source", "bad-subnet", "failed-sends", "answers", "not-connected",
                                     "restarts", "emitted-invalid", "emitted-foreign"};

// Each byte becomes a space and two hex digits, so {0x00, 0x3F} gives " 00 3F"; buf holds those
// three characters and the terminator.
std::string Hex(const Bytes& b)
{
    std::string s;
    char buf[4];
    for (uint8_t x : b) {
        std::snprintf(buf, sizeof buf, " %02X", x);
        s += buf;
    }
    return s;
}

}  // namespace

SimNetwork::SimNetwork(Scenario scenario) : m_scenario(std::move(scenario)) { ClearRecords(); }

void SimNetwork::ClearRecords()
{
    m_counters.clear();
    // Resets every known counter to zero instead of leaving the map empty.
    for (const char* n : kCounterNames) m_counters[n] = 0;
    m_log.clear();
}

namespace {
// The packets of a frame as the network reads them; empty when the items do not fill it.
std::vector<Bytes> Items(const Bytes& frame)
{
    std::vector<Bytes> packets;
    // Each item starts with a length byte that counts itself, so {0, 7, s1..s6} gives one 6-symbol
    // packet and stops at pos 8, the frame's size.
    for (size_t pos = 1; pos < frame.size();) {
        const size_t len = frame[pos];
        // A single bad item discards the whole frame rather than keeping the packets before it.
        if (len < 6 || len > 59 || pos + len > frame.size()) return {};
        packets.emplace_back(frame.begin() + static_cast<long>(pos) + 1, frame.begin() + static_cast<long>(pos + len));
        pos += len;
    }
    return packets;
}

// A one-packet frame broken in the ways that make a receiver drop it whole: without its header
// byte, its item running past the end, a stray byte after it, a symbol with bit 6 (a marker
// byte, so the item is one short), and longer than the 63 bytes a receiver keeps (cut inside
// a second item).
std::vector<Bytes> BrokenFrames(const Bytes& good)
{
    std::vector<Bytes> out(5, good);
    out[0].erase(out[0].begin());
    // Raising the first item's length by one makes it claim a byte past the end.
    ++out[1][1];
    out[2].push_back(0x01);
    out[3].back() |= 0x40;
    // Appends a second item header of length 59 plus its 58 bytes, so the frame is good.size() +
    // 59 bytes long, always over 63.
    out[4].push_back(59);
    out[4].resize(out[4].size() + 58, 0);
    return out;
}

}  // namespace

SimDevice* SimNetwork::IapTarget(int subnet, const Bytes& p)
{
    // Returns the device that a packet's request goes to, for fault lookup; packets that are too
    // short, unknown slots, and silent devices give nullptr.
    if (p.size() < 7) return nullptr;
    int node, slot;
    SimDeviceWire::DecodePair(&p[2], &node, &slot);
    const Scenario::Slot* sl = m_scenario.FindSlot(subnet, node, slot);
    if (!sl) return nullptr;
    SimDevice* d = nullptr;
    if (p[5] == 58 && p.size() >= 8) {
        int addr, port;
        SimDeviceWire::DecodePair(&p[6], &addr, &port);
        // With bit 7 of the address set, the port moves up by 16: address 0x85 with port 1 becomes
        // address 5 on port 17.
        if (addr & 0x80) port += 16;
        if (port == 17) d = m_scenario.FindDevice(subnet, node, slot, addr & 0x7F);
    } else if (p[5] == 46 && sl->hub && p[6] == 1) {
        d = m_scenario.FindDevice(subnet, node, slot, -1);
    }
    // A silent device gets neither send faults nor forged answers.
    return d && !d->silent ? d : nullptr;
}

SimNetFault* SimNetwork::PendingFault(int subnet, const SimDevice* d, int request, bool ofAnswers)
{
    // Only answer-side kinds (EmitInvalid, EmitForeign) match when ofAnswers is set, and only the
    // others when it is not; the first fault in scenario order with the request number, subnet,
    // device and remaining count wins.
    for (Scenario::NetFault& f : m_scenario.netFaults) {
        const bool answers = f.fault.kind == SimNetFault::EmitInvalid || f.fault.kind == SimNetFault::EmitForeign;
        if (f.request == request && f.fault.left > 0 && answers == ofAnswers && f.subnet == subnet &&
            m_scenario.FindDevice(f.subnet, f.node, f.slot, f.addr) == d)
            return &f.fault;
    }
    return nullptr;
}

SimNetwork::SendFault SimNetwork::BeforeSend(int subnet, const Bytes& frame)
{
    // A default SendFault means the send goes through.
    if (m_scenario.netFaults.empty()) return {};
    for (const Bytes& p : Items(frame)) {
        const SimDevice* d = IapTarget(subnet, p);
        SimNetFault* f = d ? PendingFault(subnet, d, d->iapRequests + 1, false) : nullptr;
        if (!f) continue;
        // Each hit uses up one count, so a fault with left 2 fails two sends of that request
        // number.
        --f->left;
        if (f->kind == SimNetFault::Restart) {
            m_log.push_back("restart");
            ++m_counters["restarts"];
            // The first packet with a pending fault decides; later packets in the frame are not
            // checked.
            return {0, true};
        }
        ++m_counters["failed-sends"];
        m_log.push_back("failed send, result " + std::to_string(f->code));
        return {f->code, false};
    }
    return {};
}

void SimNetwork::Forge(const Bytes& p, SimDevice& d, const SimNetFault& fault, std::vector<Delivery>& out)
{
    // The device's own answer to this request with the error bit (code 6): taken, it would
    // fail the request. Made on a copy, so the device itself is not touched.
    SimDevice copy = d;
    // An error fault with value 6 is set on the copy's next request, so the device's own Answer
    // builds the failing reply.
    SimFault error;
    error.kind = SimFault::Error;
    error.value = 6;
    copy.faults[copy.iapRequests + 1] = error;
    int node, slot, addr = 0, port;
    SimDeviceWire::DecodePair(&p[2], &node, &slot);
    // Only a lift unit's request carries the address pair; the node device answers with address 0.
    if (copy.lift) SimDeviceWire::DecodePair(&p[6], &addr, &port);
    std::vector<SimAnswer> answers;
    SimDeviceWire::Answer(copy, node, slot, addr & 0x7F, p, answers);
    if (answers.empty()) return;
    const Bytes& packet = answers.front().packet;
    // Wraps the first answer as a one-item frame: header 0, then a length byte of packet size + 1.
    Bytes good{0, static_cast<uint8_t>(packet.size() + 1)};
    good.insert(good.end(), packet.begin(), packet.end());
    // Due at once, so they arrive ahead of the device's answer.
    if (fault.kind == SimNetFault::EmitForeign) {
        out.push_back({0, good, true, false});
        ++m_counters["emitted-foreign"];
        m_log.push_back("forged answer from a foreign connection");
        return;
    }
    for (Bytes& f : BrokenFrames(good)) out.push_back({0, std::move(f), false, false});
    // And well-formed, but as a signal whose frame is a string.
    out.push_back({0, good, false, true});
    // Five broken frames plus the one delivered as a string.
    m_counters["emitted-invalid"] += 6;
    m_log.push_back("forged answer in 6 invalid frames");
}

std::vector<SimNetwork::Delivery> SimNetwork::Request(int subnet, int kind, const Bytes& frame)
{
    ++m_counters["frames"];
    std::vector<std::string> faults;
    // Every reason is collected rather than stopping at the first, so one frame can raise several
    // bad- counters.
    if (frame.empty() || frame[0] != 0) faults.push_back("header");
    if (kind != 16) faults.push_back("kind");
    if (!m_scenario.HasSubnet(subnet)) faults.push_back("subnet");
    std::vector<Bytes> packets;
    // A frame longer than 60 bytes is bad in length before any item is read; the loop below is
    // then skipped.
    bool badLength = frame.size() > 60, badSymbol = false, badSource = false;
    for (size_t pos = 1; pos < frame.size() && !badLength;) {
        const size_t len = frame[pos];
        if (len < 6 || len > 59 || pos + len > frame.size()) {
            badLength = true;
            break;
        }
        Bytes p(frame.begin() + static_cast<long>(pos) + 1, frame.begin() + static_cast<long>(pos + len));
        for (uint8_t s : p) badSymbol |= s > 0x3F;
        // The first two symbols of every packet must both be 0x3F.
        badSource |= p[0] != 0x3F || p[1] != 0x3F;
        packets.push_back(std::move(p));
        pos += len;
    }
    if (badLength) faults.push_back("length");
    if (badSymbol) faults.push_back("symbol");
    if (badSource) faults.push_back("source");
    char head[64];
    std::snprintf(head, sizeof head, "subnet %d kind %d", subnet, kind);
    if (!faults.empty()) {
        std::string why;
        for (const auto& f : faults) {
            ++m_counters["bad-" + f];
            why += (why.empty() ? "" : ",") + f;
        }
        m_log.push_back(std::string(head) + " invalid(" + why + "):" + Hex(frame));
        // An invalid frame reaches no device, so device counters and pending faults stay as they
        // were.
        return {};
    }
    // Devices keep the order in which their first packet came, and each device's answers keep the
    // order Answer gave them.
    std::vector<std::pair<SimDevice*, std::vector<SimAnswer>>> byDevice;
    std::vector<Delivery> forged;
    for (const Bytes& p : packets) {
        ++m_counters["packets"];
        int node, slot;
        SimDeviceWire::DecodePair(&p[2], &node, &slot);
        std::string line = std::string(head) + " to " + std::to_string(node) + ":" + std::to_string(slot) +
                           " cmd " + std::to_string(p.size() > 5 ? p[5] : 0) + ":" + Hex(p);
        m_log.push_back(line);
        // Fault lookup is skipped when the scenario has no network faults.
        SimDevice* target = m_scenario.netFaults.empty() ? nullptr : IapTarget(subnet, p);
        if (SimNetFault* f = target ? PendingFault(subnet, target, target->iapRequests + 1, true) : nullptr) {
            --f->left;
            Forge(p, *target, *f, forged);
        }
        // The device still answers normally; forging only adds frames ahead of its answer.
        Answer(subnet, p, byDevice);
    }
    // A device's answers to one frame share frames; each split or scripted apart has its own.
    std::vector<Group> groups;
    for (auto& [device, answers] : byDevice) {
        for (SimAnswer& a : answers) {
            ++m_counters["answers"];
            Group* last = groups.empty() ? nullptr : &groups.back();
            // Consecutive answers of one device with equal delay share a group unless either is
            // marked ownFrame.
            if (!a.ownFrame && last && last->device == device && !last->own && last->delayMs == a.delayMs)
                last->packets.push_back(std::move(a.packet));
            else
                groups.push_back({a.delayMs, {std::move(a.packet)}, device, a.ownFrame});
        }
    }
    // A stable sort keeps device and answer order among groups with the same delay.
    std::stable_sort(groups.begin(), groups.end(), [](const Group& a, const Group& b) { return a.delayMs < b.delayMs; });
    // Forged deliveries come first, at delay 0, ahead of every real answer.
    std::vector<Delivery> out = std::move(forged);
    for (size_t g = 0; g < groups.size();) {
        // With batching on, the answers of several devices that are due together share frames.
        std::vector<Bytes> all = groups[g].packets;
        size_t next = g + 1;
        // Merging runs only over neighbouring groups with equal delay where neither is own; an own
        // group always stays alone.
        for (; m_scenario.batch && !groups[g].own && next < groups.size() && groups[next].delayMs == groups[g].delayMs &&
               !groups[next].own;
             ++next)
            all.insert(all.end(), groups[next].packets.begin(), groups[next].packets.end());
        // Frame splits a merged group again wherever a frame would pass 63 bytes.
        for (Bytes& f : Frame(all, true)) out.push_back({groups[g].delayMs, std::move(f)});
        g = next;
    }
    return out;
}

void SimNetwork::Answer(int subnet, const Bytes& p, std::vector<std::pair<SimDevice*, std::vector<SimAnswer>>>& out)
{
    // A request with command 58 goes to the lift unit at the decoded address, on any port; other
    // commands on a hub slot go to its node device (address -1).
    if (p.size() < 6) return;
    int node, slot;
    SimDeviceWire::DecodePair(&p[2], &node, &slot);
    const Scenario::Slot* sl = m_scenario.FindSlot(subnet, node, slot);
    if (!sl) return;
    auto answer = [&](SimDevice* d, int addr) {
        auto it = std::find_if(out.begin(), out.end(), [d](const auto& e) { return e.first == d; });
        // Each device gets one entry, created on its first packet; later packets of the frame
        // append to the same answer list.
        if (it == out.end()) it = out.insert(out.end(), {d, {}});
        SimDeviceWire::Answer(*d, node, slot, addr, p, it->second);
    };
    if (p[5] == 58 && p.size() >= 8) {
        // A lift unit's request: device pair (address, port) in symbols 6-7.
        int addr, port;
        SimDeviceWire::DecodePair(&p[6], &addr, &port);
        // Address bit 7 is dropped, so addresses 0x05 and 0x85 reach the same unit.
        if (SimDevice* d = m_scenario.FindDevice(subnet, node, slot, addr & 0x7F)) answer(d, addr & 0x7F);
        return;
    }
    // A slot without a hub does not answer commands other than 58.
    if (sl->hub) answer(m_scenario.FindDevice(subnet, node, slot, -1), -1);
}

Bytes SimNetwork::VoiceLinkFrame(int node, int slot, int value) const
{
    // Unbatched, so the single packet gives at most one frame; none gives an empty Bytes.
    const std::vector<Bytes> f = Frame({SimDeviceWire::VoiceLink(node, slot, value)}, false);
    return f.empty() ? Bytes() : f.front();
}

std::vector<Bytes> SimNetwork::Frame(const std::vector<Bytes>& packets, bool batch) const
{
    // Every frame opens with byte 0, then an 0x80 byte carrying extHeader when that is not
    // negative, then markers 0x41, 0x42 and so on, one per marker.
    auto open = [this] {
        Bytes f{0};
        if (m_scenario.extHeader >= 0) f.push_back(static_cast<uint8_t>(0x80 | m_scenario.extHeader));
        for (int i = 0; i < m_scenario.markers; ++i) f.push_back(static_cast<uint8_t>(0x40 | (i + 1)));
        return f;
    };
    std::vector<Bytes> frames;
    Bytes f = open();
    // The opening bytes alone do not count as content, so a frame is closed and kept only once it
    // holds an item.
    const size_t empty = f.size();
    for (const Bytes& p : packets) {
        // Unbatched, each packet gets its own frame; batched, with a 1-byte opening, two 30-symbol
        // packets make 1 + 31 + 31 = 63 bytes and fit, and a third starts a new frame.
        if (f.size() > empty && (!batch || f.size() + p.size() + 1 > kMaxFrame)) {
            frames.push_back(f);
            f = open();
        }
        f.push_back(static_cast<uint8_t>(p.size() + 1));
        f.insert(f.end(), p.begin(), p.end());
    }
    if (f.size() > empty) frames.push_back(f);
    return frames;
}
