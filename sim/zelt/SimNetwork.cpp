#include "SimNetwork.h"

#include <cstdio>

namespace {
constexpr int kMaxFrame = 63;  // what the receiving side keeps of a frame
const char* const kCounterNames[] = {"frames", "packets", "connects", "bad-header", "bad-kind", "bad-length",
                                     "bad-symbol", "bad-source", "bad-subnet", "failed-sends", "answers", "not-connected"};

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

Bytes Head(int srcNode, int srcSlot, int cmd)
{
    Bytes p(6, 0);
    SimNetwork::EncodePair(srcNode, srcSlot, &p[0]);
    SimNetwork::EncodePair(255, 15, &p[2]);  // to the computer's own link
    p[5] = static_cast<uint8_t>(cmd);
    return p;
}
}  // namespace

SimNetwork::SimNetwork(Scenario scenario) : m_scenario(std::move(scenario)) { ClearRecords(); }

void SimNetwork::ClearRecords()
{
    m_counters.clear();
    for (const char* n : kCounterNames) m_counters[n] = 0;
    m_log.clear();
}

void SimNetwork::EncodePair(int first, int second, uint8_t* out)
{
    out[0] = static_cast<uint8_t>((first >> 2) & 0x3F);
    out[1] = static_cast<uint8_t>(((first << 4) & 0x30) | (second & 0x0F));
}

void SimNetwork::DecodePair(const uint8_t* in, int* first, int* second)
{
    *first = ((in[0] << 2) & 0xFC) | ((in[1] >> 4) & 3);
    *second = in[1] & 0x0F;
}

std::vector<Bytes> SimNetwork::Request(int subnet, int kind, const Bytes& frame)
{
    ++m_counters["frames"];
    std::vector<std::string> faults;
    if (frame.empty() || frame[0] != 0) faults.push_back("header");
    if (kind != 16) faults.push_back("kind");
    if (!m_scenario.HasSubnet(subnet)) faults.push_back("subnet");
    std::vector<Bytes> packets;
    bool badLength = frame.size() > 60, badSymbol = false, badSource = false;
    for (size_t pos = 1; pos < frame.size() && !badLength;) {
        const size_t len = frame[pos];
        if (len < 6 || len > 59 || pos + len > frame.size()) {
            badLength = true;
            break;
        }
        Bytes p(frame.begin() + static_cast<long>(pos) + 1, frame.begin() + static_cast<long>(pos + len));
        for (uint8_t s : p) badSymbol |= s > 0x3F;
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
        return {};
    }
    std::vector<Bytes> answers;
    for (const Bytes& p : packets) {
        ++m_counters["packets"];
        int node, slot;
        DecodePair(&p[2], &node, &slot);
        std::string line = std::string(head) + " to " + std::to_string(node) + ":" + std::to_string(slot) +
                           " cmd " + std::to_string(p.size() > 5 ? p[5] : 0) + ":" + Hex(p);
        m_log.push_back(line);
        for (Bytes& a : Answer(subnet, p)) answers.push_back(std::move(a));
    }
    m_counters["answers"] += static_cast<int>(answers.size());
    return Frame(answers);
}

std::vector<Bytes> SimNetwork::Answer(int subnet, const Bytes& p)
{
    if (p.size() < 6) return {};
    int node, slot;
    DecodePair(&p[2], &node, &slot);
    const int cmd = p[5];
    const Scenario::Slot* sl = m_scenario.FindSlot(subnet, node, slot);
    if (!sl) return {};
    if (cmd == 58 && p.size() >= 8) {
        // A lift unit's request: device pair (address, port) in symbols 6-7.
        int addr, port;
        DecodePair(&p[6], &addr, &port);
        if (addr & 0x80) port += 16;
        addr &= 0x7F;
        if (port != 0 || !m_scenario.FindLift(subnet, node, slot, addr)) return {};
        // Status answer, command 26 port 0, a short form that ends the answer (bit 0x20 clear).
        Bytes a = Head(node, slot, 26);
        a.resize(8);
        EncodePair(addr, 0, &a[6]);
        const uint8_t status[] = {1, 0, 0, 0, 0, 0};
        a.insert(a.end(), std::begin(status), std::end(status));
        return {a};
    }
    if (cmd == 40 && sl->hub) {
        // Node-device status, command 24: the ready flag is bit 0 of symbol 9.
        Bytes a = Head(node, slot, 24);
        a.resize(10, 0);
        a[9] = sl->ready ? 1 : 0;
        return {a};
    }
    return {};
}

Bytes SimNetwork::VoiceLinkFrame(int node, int slot, int value) const
{
    Bytes p = Head(node, slot, 31);
    p.push_back(1);  // sub-code 1: the long value follows, six bits a symbol
    for (int i = 0; i < 6; ++i) p.push_back(static_cast<uint8_t>((static_cast<uint32_t>(value) >> (6 * i)) & 0x3F));
    const std::vector<Bytes> f = Frame({p});
    return f.empty() ? Bytes() : f.front();
}

std::vector<Bytes> SimNetwork::Frame(const std::vector<Bytes>& packets) const
{
    auto open = [this] {
        Bytes f{0};
        if (m_scenario.extHeader >= 0) f.push_back(static_cast<uint8_t>(0x80 | m_scenario.extHeader));
        for (int i = 0; i < m_scenario.markers; ++i) f.push_back(static_cast<uint8_t>(0x40 | (i + 1)));
        return f;
    };
    std::vector<Bytes> frames;
    Bytes f = open();
    const size_t empty = f.size();
    for (const Bytes& p : packets) {
        if (f.size() > empty && (!m_scenario.batch || f.size() + p.size() + 1 > kMaxFrame)) {
            frames.push_back(f);
            f = open();
        }
        f.push_back(static_cast<uint8_t>(p.size() + 1));
        f.insert(f.end(), p.begin(), p.end());
    }
    if (f.size() > empty) frames.push_back(f);
    return frames;
}
