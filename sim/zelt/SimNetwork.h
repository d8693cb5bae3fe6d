#pragma once
#include "Scenario.h"
#include "SimDeviceWire.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

using Bytes = std::vector<uint8_t>;

// The network behind the simulated communication server: checks every frame that a client
// sends, keeps counters and a decoded request log, and builds the frames that come back.
// Its own encoder: it shares no code with the program's frame codec.
class SimNetwork {
public:
    explicit SimNetwork(Scenario scenario = {});

    struct Delivery {
        int delayMs;  // after the SendPack
        Bytes frame;
        bool foreign = false;  // from the connection that owns no name
        bool asText = false;   // the frame as a string argument: a signal of another signature
    };
    // What one SendPack meets before its frame reaches the devices, from the faults of the IAP
    // requests that it carries: a failed send's result (0: none), or a restart of the server.
    struct SendFault {
        int32_t failCode = 0;
        bool restart = false;
    };
    SendFault BeforeSend(int subnet, const Bytes& frame);
    void AddNetFault(const Scenario::NetFault& f) { m_scenario.netFaults.push_back(f); }
    // One SendPack: the answer frames, each to be delivered on the same subnet after its delay
    // (the devices' latencies and busy times); equal delays keep their order.
    std::vector<Delivery> Request(int subnet, int kind, const Bytes& frame);
    // A voice-link packet (command 31, sub-code 1) from node:slot, framed as answers are.
    Bytes VoiceLinkFrame(int node, int slot, int value) const;

    const Scenario& GetScenario() const { return m_scenario; }
    // The simulated device of a lift unit (addr >= 0) or node device (addr < 0); null when none.
    SimDevice* FindDevice(int subnet, int node, int slot, int addr) { return m_scenario.FindDevice(subnet, node, slot, addr); }
    std::map<std::string, int>& Counters() { return m_counters; }
    std::vector<std::string>& Log() { return m_log; }
    void ClearRecords();

private:
    struct Group {
        int delayMs;
        std::vector<Bytes> packets;  // share frames as far as they fit
        const SimDevice* device;
        bool own;  // kept out of shared frames
    };
    void Answer(int subnet, const Bytes& packet, std::vector<std::pair<SimDevice*, std::vector<SimAnswer>>>& out);
    std::vector<Bytes> Frame(const std::vector<Bytes>& packets, bool batch) const;
    // The device that a packet carries an IAP request to (null for any other packet), and a
    // fault for that request that has yet to fire: of the sending side (send-fail, restart) or
    // of the answers (emit-*).
    SimDevice* IapTarget(int subnet, const Bytes& packet);
    SimNetFault* PendingFault(int subnet, const SimDevice* device, int request, bool ofAnswers);
    // What goes out ahead of the device's own answer to the packet for an emit-* fault.
    void Forge(const Bytes& packet, SimDevice& device, const SimNetFault& fault, std::vector<Delivery>& out);

    Scenario m_scenario;
    std::map<std::string, int> m_counters;
    std::vector<std::string> m_log;
};
