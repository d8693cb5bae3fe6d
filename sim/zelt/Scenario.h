#pragma once
#include "SimDevice.h"

#include <string>
#include <vector>

// What the communication server does when a device's n-th IAP request reaches it: fails the
// sends that carry it, emits a forged answer to it first (in broken frames from its own
// connection, or well-formed from a connection that does not own its name), or restarts.
struct SimNetFault {
    enum Kind { SendFail, EmitInvalid, EmitForeign, Restart };
    Kind kind = SendFail;
    int left = 1;  // send-fail: the sends still to fail; the others fire once
    int code = 0;  // send-fail: the sends' result, a failure code
    static bool IsKind(const std::string& kind);
    // "send-fail" with args "COUNT CODE", the others without; false when the args do not fit.
    static bool Parse(const std::string& kind, const std::string& args, SimNetFault& out);
};

// A simulated dispatch network: what zelt-sim serves. Text format in sim/README.md.
struct Scenario {
    struct Subnet {
        int number = 0;
        std::string name;
    };
    struct Slot {
        int subnet = 0, node = 0, slot = 0, typSlot = 1;
        bool hub = false;  // a node device sits in the slot and answers
        bool ready = true; // its ready flag in the status answer
        SimDevice device;  // the node device, when hub
    };
    struct Lift {
        int subnet = 0, node = 0, slot = 0, addr = 0;
        int idPro = 0;
        std::string name;
        SimDevice device;
    };

    // What the network manager (mng) or the dispatch server (disp) does when asked for its
    // document: answer it, leave its name off the bus, answer a broken, empty or root-less
    // text, answer with a bus error, or never answer.
    enum class Serve { Document, Off, Broken, Empty, NoRoot, Error, Stall };
    static bool ParseServe(const std::string& word, Serve& out);

    int defaultSubnet = 0;
    Serve mng = Serve::Document;
    Serve disp = Serve::Document;
    std::vector<Subnet> subnets;
    std::vector<Slot> slots;
    std::vector<Lift> lifts;
    // How answers are framed.
    int extHeader = -1;  // -1: none; 0..63: an extended header byte 0x80 | value
    int markers = 0;     // marker bytes put in front of the first item
    bool batch = false;  // all answers to one request frame in as few frames as fit
    // SendPack returns this many ms after its call, as a loaded server does; other calls are
    // taken meanwhile.
    int sendDelayMs = 0;
    // The communication server's faults, by the device (addr -1: a node device) and its request.
    struct NetFault {
        int subnet = 0, node = 0, slot = 0, addr = 0, request = 0;
        SimNetFault fault;
    };
    std::vector<NetFault> netFaults;

    // Parses the text; on failure returns false with "line N: reason" in error.
    static bool Parse(const std::string& text, Scenario& out, std::string& error);
    // The network only: device, page and fault statements are not written back.
    std::string Write() const;

    bool HasSubnet(int number) const;
    const Slot* FindSlot(int subnet, int node, int slot) const;
    const Lift* FindLift(int subnet, int node, int slot, int addr) const;
    // The device of a lift unit (addr >= 0) or of a hub slot (addr < 0); null when none.
    SimDevice* FindDevice(int subnet, int node, int slot, int addr);

    // The network manager's structure document (Disp) and the dispatch server's geography (PULT).
    std::string StructureXml() const;
    // Declared as given: texts on the bus are UTF-8, a console file names its own encoding.
    std::string GeographyXml(const std::string& declaration = "<?xml version=\"1.0\"?>") const;
};
