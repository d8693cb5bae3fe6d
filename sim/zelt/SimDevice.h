#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

// What a simulated device reports as its firmware's identity.
struct SimImage {
    int word = 0;           // lift units: parameter 0
    int version[3] = {0, 0, 0};
};

struct SimPage {
    int state = 0x55;  // 0x55 empty, 0xAA valid, 0xBB being loaded
    std::vector<uint8_t> data;
    std::string name;  // up to 8 characters
    int hw = 1, sw = 2;
    SimImage image;
};

// What a device does with its n-th IAP request (1-based, resends counted).
struct SimFault {
    enum Kind {
        Silence,         // no answer
        Error,           // the error bit with code `value`
        Distort,         // the payload cut to `value` bytes
        Incomplete,      // the last symbol announces a further packet
        WrongPage,       // answers for page + 1
        ErrorOtherPage,  // the error bit with code `value`, for page + 1
        WrongKind,       // answers as kind (kind % 6) + 1
        AckOffset,       // the fragment acknowledgement moved by `value` (stale < 0, jumping > 0)
        Duplicate,       // the answer twice in one frame
        VoiceLink,       // a voice link of `value` ms on the slot instead of the answer
    };
    Kind kind = Silence;
    int value = 0;
    // Parses "silence", "error 5", ...; false for an unknown kind or a missing value.
    static bool Parse(const std::string& kind, const std::string& value, SimFault& out);
};

// One simulated lift unit or node device: identity, flash pages and the IAP module's state.
struct SimDevice {
    bool lift = true;
    // Identification. Lift units: status format 1, 2 or 3 on port 0, parameters on port 15.
    int format = 2, devType = 5, typeCode = 9, platform = 1, nvram = 0;
    bool iap = true;
    int cls = 20, platform3 = 2, typeCode3 = 0x123, localization = 1;
    struct Cpu {
        int slot, code, major, minor, build;
    };
    std::vector<Cpu> cpus = {{1, 2, 4, 5, 6}};
    bool cpusGiven = false;  // the scenario replaced the default list
    // Node devices: command 8 (type, x, y, v5, v6), command 10 (second processor).
    int hubType = 37, v5 = 0, v6 = 0, secondVersion = 0x0302;
    bool ready = true;       // bit 0 of the status answer
    bool reverse = false;    // command 24 ahead of command 8
    bool noStatus = false;   // command 56 unanswered
    bool noParams = false;   // lift units: port 15 unanswered
    bool statusFirst = false;  // lift units: the status ahead of the parameter answers
    // The IAP module.
    int bootHw = 3, bootSw = 4, pageCount = 2, activePage = 1;
    SimPage pages[9];
    int eraseBusyMs = 0;
    SimImage loadedImage;     // what a loaded page reports once activated
    std::string loadedName = "NEW";
    // Behaviour.
    int latencyMs = 0;
    bool silent = false;
    int silentProbes = 0;       // probes that get no answer
    int probeVoiceLinkMs = 0;   // the next probe starts a voice link of this many ms instead of its answers
    bool probeSilenced = false;  // node devices: the current probe gets none
    bool noFinal = false;       // IAP answers without their closing 0 symbol
    bool noClose = false;       // command-26 answers without the 0 after a last symbol with bit 5
    bool splitFrames = false;   // every answer packet in its own frame
    std::map<int, SimFault> faults;
    // Counters.
    int iapRequests = 0, probes = 0;
    std::vector<int> commands;        // node devices: every command received
    std::vector<int64_t> requestTimes;  // steady clock, ms, of every IAP request
    std::vector<int> requestKinds;      // kind of every IAP request

    SimDevice();
    void MakeHub();
    const SimImage& Current() const { return pages[activePage].image; }
    // Applies one "key=value" of a device statement; false with the reason in error.
    bool Set(const std::string& key, const std::string& value, std::string& error);
    // Applies one "key=value" to page p.
    static bool SetPage(SimPage& p, const std::string& key, const std::string& value, std::string& error);
    // Dump lines: "active 1", "pages 2", "page 1 state AA size 64 name OLD hw 1 sw 2 version 2.1.3".
    std::vector<std::string> Dump() const;
};

