#pragma once
// An in-process stand-in for the communication server and the devices behind it. Frames that
// loader chains send arrive in SendFrame; the devices' answers come back on a callback thread
// of the fake's own, frame by frame, into the packet queues of the attached loaders, as the
// receive sink hands them on. The devices are the simulator's models, answering with its own
// encoder, not with the IAP codec under test.
#include "Disp.h"
#include "HubAddress.h"
#include "LiftAddress.h"
#include "Mes.h"
#include "SimDevice.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class CHubLoader;
class CMesReceiver;
class CLiftLoader;

class FakeNetwork : public CDisp {
public:
    FakeNetwork();
    ~FakeNetwork() override;

    SimDevice& AddLift(const LiftAddress& a);
    SimDevice& AddHub(const HubAddress& a);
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
    SimDevice& Lift(int i) { return m_lifts.at(i)->device; }
    SimDevice& Hub(int i) { return m_hubs.at(i)->device; }
    int Violations() const;
    int Frames() const;

private:
    struct Delivery {
        uint64_t due;
        uint64_t seq;
        int subnet;
        std::vector<CMes> packets;
    };
    template <class Address>
    struct Entry {
        Address address;
        SimDevice device;
    };
    void Schedule(int subnet, std::vector<CMes> packets, int delayMs);
    void Run();
    // Adds every loader that the packet reached to `reached`, once.
    void Route(int subnet, const CMes& mes, std::vector<CMesReceiver*>& reached);

    mutable std::mutex m_lock;
    std::condition_variable m_cv;
    std::deque<Delivery> m_queue;
    uint64_t m_seq = 0;
    bool m_stop = false;
    bool m_busy = false;
    int m_nViolations = 0;
    int m_nFrames = 0;
    std::vector<std::unique_ptr<Entry<LiftAddress>>> m_lifts;
    std::vector<std::unique_ptr<Entry<HubAddress>>> m_hubs;
    std::vector<CLiftLoader*> m_liftLoaders;
    std::vector<CHubLoader*> m_hubLoaders;
    std::thread m_thread;
};
