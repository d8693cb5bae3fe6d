#pragma once
#include "SimDevice.h"

// A packet that a device sends back, after a delay; ownFrame keeps it out of shared frames.
struct SimAnswer {
    std::vector<uint8_t> packet;
    int delayMs = 0;
    bool ownFrame = false;
};

// The device side of the wire: answers of one device to one request packet. Its own encoder,
// written from the wire layouts; it shares no code with the program's codecs.
class SimDeviceWire {
public:
    // request: the packet's symbols from its source pair on. The answers go after those that the
    // device gave to earlier packets of the same frame (the order within a frame is the device's).
    static void Answer(SimDevice& d, int node, int slot, int addr, const std::vector<uint8_t>& request,
                       std::vector<SimAnswer>& out);
    static std::vector<uint8_t> Head(int node, int slot, int cmd);
    // Symbols of an address pair.
    static void EncodePair(int first, int second, uint8_t* out);
    static void DecodePair(const uint8_t* in, int* first, int* second);
    // Command 31, sub-code 1, the long value six bits a symbol.
    static std::vector<uint8_t> VoiceLink(int node, int slot, int value);
};
