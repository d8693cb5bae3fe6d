#pragma once
// An in-process stand-in for the communication server and the devices behind it. Frames that
// loader chains send arrive in SendFrame; the devices' answers come back on a callback thread
// of the fake's own, frame by frame, into the packet queues of the attached loaders, as the
// receive sink hands them on. The answers are encoded here from the wire layouts, not with the
// IAP codec under test.
#include "Disp.h"
#include "HubAddress.h"
#include "LiftAddress.h"
#include "Mes.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class CHubLoader;
class CLiftLoader;

// What a device does with its n-th IAP request (1-based, resends counted).
enum class FaultKind {
    Silence,        // no answer
    ErrorCode,      // the error bit with code `value`
    Distort,        // the payload cut to `value` bytes
    Incomplete,     // the answer's last symbol announces a further packet
    WrongPage,      // answers for page + 1
    ErrorOtherPage, // the error bit with code `value`, for page + 1
    WrongKind,      // answers as kind (kind % 6) + 1
    AckOffset,      // the fragment acknowledgement moved by `value`
    Duplicate,      // the answer twice in one frame
    VoiceLink,      // a voice link of `value` ms on the slot instead of the answer
};
struct Fault {
    FaultKind kind;
    int value = 0;
};

struct FakeImage {
    int versionWord = 0;  // lift units, parameter 0
    int version[3] = {0, 0, 0};
};

struct FakePage {
    int state = 0x55;  // 0x55 empty, 0xAA valid, 0xBB being loaded
    std::vector<uint8_t> data;
    std::string name;  // up to 8 characters, CP1251
    int hw = 1, sw = 2;
    FakeImage image;
};

struct FakeDevice {
    virtual ~FakeDevice() = default;
    // IAP module.
    int bootHw = 3, bootSw = 4;
    int pageCount = 2;
    int activePage = 1;
    FakePage pages[9];
    int eraseBusyMs = 0;
    // What a freshly loaded page will report once activated, and its name.
    FakeImage loadedImage;
    std::string loadedName = "NEW";
    // Behaviour.
    int latencyMs = 0;
    bool silent = false;
    int silentProbes = 0;  // probe frames that get no answer
    std::map<int, Fault> faults;
    bool omitFinalSymbol = false;  // IAP answers without their closing 0 symbol
    // Counters.
    int iapRequests = 0;
    int probes = 0;
    std::vector<int> requestKinds;  // kind of every IAP request, in order
    std::vector<uint64_t> requestTimes;
};

struct FakeLift : FakeDevice {
    LiftAddress address;
    int format = 2;  // status answer format 1, 2 or 3
    int devType = 5;
    bool iap = true;
    int typeCode = 9;
    int platform = 1;
    int nvramMarker = 0;
    bool answerParams = true;
    bool statusFirst = false;  // the status answer ahead of the parameter answers
    // Format 3.
    int cls = 20, platform3 = 2, typeCode3 = 0x123;
    int localization = 1;
    struct Cpu {
        int slot, code, major, minor, build;
    };
    std::vector<Cpu> cpus = {{1, 2, 4, 5, 6}};
    FakeImage Current() const;  // of the active page
};

struct FakeHub : FakeDevice {
    HubAddress address;
    int type = 37;
    int x = 4, y = 7, v5 = 0, v6 = 0;
    bool ready = true;
    bool answerStatus = true;
    bool reverseOrder = false;  // command 24 before command 8
    int secondVersion = 0x0302;  // command-10 value
    std::vector<int> commands;   // every command received, in order
};

class FakeNetwork : public CDisp {
public:
    FakeNetwork();
    ~FakeNetwork() override;

    FakeLift& AddLift(const LiftAddress& a);
    FakeHub& AddHub(const HubAddress& a);
    // Where the answers of a device go; attach a loader only once it is built.
    void Attach(CLiftLoader* loader);
    void Attach(CHubLoader* loader);
    // No packet reaches the loader after this returns.
    void Detach(const void* loader);

    int32_t SendFrame(CPult& pult, CPack& pack) override;

    // A voice link on a slot: value 1 starts, 2 ends; after delayMs.
    void SendVoiceLink(int subnet, int node, int slot, int value, int delayMs = 0);
    // Waits until nothing is left to deliver.
    void Drain();

    // Run under the fake's lock: reading or changing a device while traffic flows.
    template <class F>
    auto With(F&& f)
    {
        std::lock_guard<std::mutex> g(m_lock);
        return f();
    }
    FakeLift& Lift(int i) { return *m_lifts.at(i); }
    FakeHub& Hub(int i) { return *m_hubs.at(i); }
    int Violations() const;
    int Frames() const;

private:
    struct Delivery {
        uint64_t due;
        uint64_t seq;
        int subnet;
        std::vector<CMes> packets;
    };
    void Answer(FakeLift& d, const CMes& req, std::vector<CMes>& out);
    void Answer(FakeHub& d, const CMes& req, std::vector<CMes>& out);
    void AnswerIap(FakeDevice& d, int node, int slot, bool lift, int addr, const uint8_t* body, int n,
                   std::vector<CMes>& out, int subnet);
    void Schedule(int subnet, std::vector<CMes> packets, int delayMs);
    void SendVoiceLinkLocked(int subnet, int node, int slot, int value, int delayMs);
    void Run();
    void Route(int subnet, const CMes& mes);

    mutable std::mutex m_lock;
    std::condition_variable m_cv;
    std::deque<Delivery> m_queue;
    uint64_t m_seq = 0;
    bool m_stop = false;
    bool m_busy = false;
    int m_nViolations = 0;
    int m_nFrames = 0;
    std::vector<std::unique_ptr<FakeLift>> m_lifts;
    std::vector<std::unique_ptr<FakeHub>> m_hubs;
    std::vector<CLiftLoader*> m_liftLoaders;
    std::vector<CHubLoader*> m_hubLoaders;
    std::thread m_thread;
};
