// The simulator's probe-voice-link option, on its network model in process: the first probe
// starts a voice link on the slot in place of its answers, later probes are answered.
#include "Scenario.h"
#include "SimNetwork.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {
// A packet from the computer's link (255, 15) to node:slot with the command and its symbols.
Bytes Packet(int node, int slot, int cmd, const Bytes& data)
{
    Bytes p(6, 0);
    SimDeviceWire::EncodePair(255, 15, &p[0]);
    SimDeviceWire::EncodePair(node, slot, &p[2]);
    p[5] = static_cast<uint8_t>(cmd);
    p.insert(p.end(), data.begin(), data.end());
    return p;
}

// A lift unit's request on a port: command 58 with the device pair (address, port).
Bytes LiftRequest(int node, int slot, int addr, int port, const Bytes& data)
{
    Bytes pair(2);
    SimDeviceWire::EncodePair(addr, port, pair.data());
    pair.insert(pair.end(), data.begin(), data.end());
    return Packet(node, slot, 58, pair);
}

Bytes Frame(const std::vector<Bytes>& packets)
{
    Bytes f{0};
    for (const Bytes& p : packets) {
        f.push_back(static_cast<uint8_t>(p.size() + 1));
        f.insert(f.end(), p.begin(), p.end());
    }
    return f;
}

// What came back: per packet its delay, command and, for command 31, its long value.
struct Received {
    int delayMs, cmd, value;
    bool operator==(const Received&) const = default;
};

std::vector<Received> Answers(SimNetwork& net, const Bytes& frame)
{
    std::vector<Received> out;
    for (const SimNetwork::Delivery& d : net.Request(1, 16, frame)) {
        for (size_t pos = 1; pos < d.frame.size(); pos += d.frame[pos]) {
            const Bytes p(d.frame.begin() + static_cast<long>(pos) + 1, d.frame.begin() + static_cast<long>(pos + d.frame[pos]));
            int value = 0;
            if (p[5] == 31)
                for (int i = 0; i < 6; ++i) value |= p[static_cast<size_t>(7 + i)] << (6 * i);
            out.push_back({d.delayMs, p[5], value});
        }
    }
    return out;
}

struct ProbeCase {
    const char* name;
    const char* device;  // statements for the device in 1:3:2
    std::vector<Bytes> probe;
    std::vector<Received> answered;  // the second probe's answers
};

void PrintTo(const ProbeCase& c, std::ostream* os) { *os << c.name; }

class ProbeVoiceLink : public testing::TestWithParam<ProbeCase> {};

TEST_P(ProbeVoiceLink, FirstProbeStartsTheLinkTheNextIsAnswered)
{
    const ProbeCase& c = GetParam();
    Scenario s;
    std::string error;
    ASSERT_TRUE(Scenario::Parse(std::string("zelt-scenario 1\ndefault-subnet 1\nsubnet 1\n") + c.device, s, error)) << error;
    SimNetwork net(s);
    const Bytes probe = Frame(c.probe);
    // The link's start at the answer's time, its end 300 ms later, nothing else.
    EXPECT_EQ(Answers(net, probe), (std::vector<Received>{{5, 31, 1}, {305, 31, 2}}));
    EXPECT_EQ(Answers(net, probe), c.answered);
}

INSTANTIATE_TEST_SUITE_P(
    Devices, ProbeVoiceLink,
    testing::Values(
        ProbeCase{"LiftUnit",
                  "slot 1 3 2\nlift 1 3 2 5\ndevice format=1 latency=5 probe-voice-link=300\n",
                  {LiftRequest(3, 2, 5, 15, {0, 0, 0, 0}), LiftRequest(3, 2, 5, 15, {8, 0, 0, 0}),
                   LiftRequest(3, 2, 5, 0, {})},
                  {{5, 26, 0}, {5, 26, 0}, {5, 26, 0}}},
        ProbeCase{"NodeDevice", "hub 1 3 2\ndevice latency=5 probe-voice-link=300\n",
                  {Packet(3, 2, 40, {}), Packet(3, 2, 56, {})},
                  {{5, 8, 0}, {5, 24, 0}}}),
    [](const testing::TestParamInfo<ProbeCase>& i) { return std::string(i.param.name); });

TEST(ProbeVoiceLinkOption, NeedsMilliseconds)
{
    for (const char* bad : {"probe-voice-link=-1", "probe-voice-link=long"}) {
        Scenario s;
        std::string error;
        EXPECT_FALSE(Scenario::Parse(std::string("zelt-scenario 1\nsubnet 1\nslot 1 3 2\nlift 1 3 2 5\ndevice ") + bad, s,
                                     error))
            << bad;
        EXPECT_EQ(error.rfind("line 5: ", 0), 0u) << error;
    }
}
}  // namespace
