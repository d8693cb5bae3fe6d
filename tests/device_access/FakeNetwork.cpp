/*
 * Stands in for the communication server in process. SendFrame takes the lock and re-reads each
 * outgoing frame through the receive codec. It counts protocol violations, lets the simulated
 * lifts and hubs whose address matches answer, and queues their answers by due time. The worker
 * thread started by the constructor takes each due delivery and packs it into frames. It unpacks
 * them again and, with the lock released, routes every packet to the attached loaders whose
 * address matches. m_busy marks a delivery in progress so that Detach and Drain can wait for it to
 * finish.
 */
#include "FakeNetwork.h"

#include "Clock.h"
#include "HubDevice.h"
#include "HubLoader.h"
#include "LiftDevice.h"
#include "LiftLoader.h"
#include "Pack.h"
#include "Pult.h"
#include "SimDeviceWire.h"

#include <algorithm>
#include <chrono>

namespace {
CMes ToMes(const std::vector<uint8_t>& symbols)
{
    CMes m;
    m.SetSymbols(static_cast<int>(symbols.size()), symbols.data());
    return m;
}
}  // namespace

// The thread starts in the member initialiser. m_thread is the last member declared, so everything
// Run touches is constructed before it runs.
FakeNetwork::FakeNetwork() : m_thread(&FakeNetwork::Run, this) {}

// Sets the stop flag under the lock and wakes the thread. Run checks the flag only at the top of
// its loop, so a delivery being routed finishes first. Queued deliveries are dropped.
FakeNetwork::~FakeNetwork()
{
    {
        std::lock_guard<std::mutex> g(m_lock);
        m_stop = true;
    }
    m_cv.notify_all();
    m_thread.join();
}

SimDevice& FakeNetwork::AddLift(const LiftAddress& a)
{
    std::lock_guard<std::mutex> g(m_lock);
    // Held by unique_ptr so the returned SimDevice reference stays valid when the vector
    // reallocates.
    m_lifts.push_back(std::make_unique<Entry<LiftAddress>>(Entry<LiftAddress>{a, {}}));
    return m_lifts.back()->device;
}

SimDevice& FakeNetwork::AddHub(const HubAddress& a)
{
    std::lock_guard<std::mutex> g(m_lock);
    m_hubs.push_back(std::make_unique<Entry<HubAddress>>(Entry<HubAddress>{a, {}}));
    m_hubs.back()->device.MakeHub();
    return m_hubs.back()->device;
}

void FakeNetwork::Attach(CLiftLoader* loader)
{
    std::lock_guard<std::mutex> g(m_lock);
    m_liftLoaders.push_back(loader);
}

void FakeNetwork::Attach(CHubLoader* loader)
{
    std::lock_guard<std::mutex> g(m_lock);
    m_hubLoaders.push_back(loader);
}

// Removes the pointer from both lists by identity, since it may be either kind of loader. It then
// waits until no delivery is running. Route works on copies of the lists, so a delivery already in
// flight could still reach the loader until m_busy clears.
void FakeNetwork::Detach(const void* loader)
{
    std::unique_lock<std::mutex> g(m_lock);
    std::erase_if(m_liftLoaders, [loader](CLiftLoader* l) { return l == loader; });
    std::erase_if(m_hubLoaders, [loader](CHubLoader* h) { return h == loader; });
    m_cv.wait(g, [this] { return !m_busy; });
}

int FakeNetwork::Violations() const
{
    std::lock_guard<std::mutex> g(m_lock);
    return m_nViolations;
}

int FakeNetwork::Frames() const
{
    std::lock_guard<std::mutex> g(m_lock);
    return m_nFrames;
}

int32_t FakeNetwork::SendFrame(CPult& pult, CPack& pack)
{
    std::lock_guard<std::mutex> g(m_lock);
    ++m_nFrames;
    CPack rx;
    // The sent frame is parsed as a received one, so the same codec that reads answers checks what
    // the loader wrote.
    rx.SetReceived(pack.m_nLen, pack.m_Data, 255);
    // A wrong kind (not 16), a nonzero first byte or an invalid frame only counts a violation. Its
    // messages are still answered.
    if (pack.m_nKind != 16 || pack.m_Data[0] != 0 || !rx.IsValid()) ++m_nViolations;
    const int subnet = pult.m_nNumber;
    std::vector<std::pair<SimDevice*, std::vector<SimAnswer>>> answers;  // a device's answers to the frame
    CMes req;
    while (rx.GetNextMes(req)) {
        // Each request must come from source node 255, slot 15, or a violation is counted.
        if (req.m_nSrcUM != 255 || req.m_nSrcSlot != 15) ++m_nViolations;
        const std::vector<uint8_t> symbols(req.m_Sym, req.m_Sym + req.m_nCount);
        // Gathers answers per device in first-seen order, so one device's answers to several
        // requests of the frame can be grouped afterwards.
        auto answer = [&](SimDevice& d, int node, int slot, int addr) {
            auto it = std::find_if(answers.begin(), answers.end(), [&d](const auto& e) { return e.first == &d; });
            if (it == answers.end()) it = answers.insert(answers.end(), {&d, {}});
            SimDeviceWire::Answer(d, node, slot, addr, symbols, it->second);
        };
        for (auto& e : m_lifts) {
            const LiftAddress& a = e->address;
            // A lift answers only command 58 that matches its subnet, node, slot and device
            // address. A hub answers any command on its slot, with address -1.
            if (a.SubNet == subnet && a.UM == req.m_nDstUM && a.Slot == req.m_nDstSlot && req.m_nCmd == 58 &&
                req.m_nAddr == a.Addr)
                answer(e->device, a.UM, a.Slot, a.Addr);
        }
        for (auto& e : m_hubs) {
            const HubAddress& a = e->address;
            if (a.SubNet == subnet && a.UM == req.m_nDstUM && a.Slot == req.m_nDstSlot)
                answer(e->device, a.UM, a.Slot, -1);
        }
    }
    // A device's answers that are due together go in one delivery; those kept apart in their own.
    for (auto& [device, list] : answers) {
        struct Group {
            int delayMs;
            bool own;
            std::vector<CMes> packets;
        };
        std::vector<Group> groups;
        for (const SimAnswer& a : list) {
            // An answer joins a group only when neither is ownFrame and their delays are equal.
            // For example, delays 0, 0 and 50 give two deliveries, while an ownFrame answer always
            // gets its own.
            auto it = std::find_if(groups.begin(), groups.end(),
                                   [&a](const Group& gr) { return !a.ownFrame && !gr.own && gr.delayMs == a.delayMs; });
            if (it == groups.end()) it = groups.insert(groups.end(), {a.delayMs, a.ownFrame, {}});
            it->packets.push_back(ToMes(a.packet));
        }
        for (Group& gr : groups) Schedule(subnet, std::move(gr.packets), gr.delayMs);
    }
    // Always reports success; protocol faults show only in Violations().
    return 0;
}

void FakeNetwork::SendVoiceLink(int subnet, int node, int slot, int value, int delayMs)
{
    std::lock_guard<std::mutex> g(m_lock);
    Schedule(subnet, {ToMes(SimDeviceWire::VoiceLink(node, slot, value))}, delayMs);
}

// Caller holds m_lock.
void FakeNetwork::Schedule(int subnet, std::vector<CMes> packets, int delayMs)
{
    // A negative delay counts as 0. The increasing seq orders equal due times by scheduling order,
    // and the queue is re-sorted on each insert, so the front is always the earliest.
    m_queue.push_back({TickMs() + static_cast<uint64_t>(std::max(delayMs, 0)), ++m_seq, subnet, std::move(packets)});
    std::stable_sort(m_queue.begin(), m_queue.end(), [](const Delivery& a, const Delivery& b) {
        return a.due != b.due ? a.due < b.due : a.seq < b.seq;
    });
    m_cv.notify_all();
}

void FakeNetwork::Drain()
{
    std::unique_lock<std::mutex> g(m_lock);
    // Also waits for deliveries still waiting for their due time, so a long delay holds Drain that
    // long.
    m_cv.wait(g, [this] { return m_queue.empty() && !m_busy; });
}

void FakeNetwork::Run()
{
    std::unique_lock<std::mutex> g(m_lock);
    for (;;) {
        if (m_stop) return;
        if (m_queue.empty()) {
            m_cv.wait(g);
            continue;
        }
        const uint64_t now = TickMs();
        if (m_queue.front().due > now) {
            // A new Schedule wakes this wait early and the loop re-checks the front, which may now
            // be an earlier delivery.
            m_cv.wait_for(g, std::chrono::milliseconds(m_queue.front().due - now));
            continue;
        }
        Delivery d = std::move(m_queue.front());
        m_queue.pop_front();
        m_busy = true;
        // One frame of answers, through the frame codec as the receive sink reads it.
        CPack frame;
        std::vector<CPack> frames;
        for (const CMes& m : d.packets) {
            // AddMes fails when the frame is full. The full frame is stored and the packet opens a
            // new one, on the assumption that one packet always fits an empty frame.
            if (!frame.AddMes(m)) {
                frames.push_back(frame);
                frame.Reset();
                frame.AddMes(m);
            }
        }
        if (!frame.IsEmpty()) frames.push_back(frame);
        // Unlocked while routing so that a loader reacting to an answer can call SendFrame, which
        // takes the same non-recursive mutex.
        g.unlock();
        for (const CPack& f : frames) {
            CPack rx;
            rx.SetReceived(f.m_nLen, f.m_Data, 255);
            CMes mes;
            std::vector<CMesReceiver*> reached;
            while (rx.GetNextMes(mes)) {
                // Each packet is stamped with the subnet of its delivery before routing.
                mes.m_nSubNet = d.subnet;
                Route(d.subnet, mes, reached);
            }
            // Each loader the frame reached gets OnFrameEnd once, after all of the frame's
            // packets.
            for (CMesReceiver* loader : reached) loader->OnFrameEnd();
        }
        g.lock();
        // Clearing m_busy and notifying lets a waiting Drain or Detach return.
        m_busy = false;
        m_cv.notify_all();
    }
}

// As the receive sink routes: node devices by their slot, command 31 to every lift unit of the
// slot, other lift-unit packets by device address.
void FakeNetwork::Route(int subnet, const CMes& mes, std::vector<CMesReceiver*>& reached)
{
    auto reach = [&reached](CMesReceiver* loader) {
        if (std::find(reached.begin(), reached.end(), loader) == reached.end()) reached.push_back(loader);
    };
    std::vector<CLiftLoader*> lifts;
    std::vector<CHubLoader*> hubs;
    {
        // Copied under the lock so Attach and Detach may change the lists while packets are
        // routed.
        std::lock_guard<std::mutex> g(m_lock);
        lifts = m_liftLoaders;
        hubs = m_hubLoaders;
    }
    for (CHubLoader* h : hubs) {
        const HubAddress& a = h->m_pDevice->m_info.m_hubAddress;
        // Answers carry the device's own node and slot as their source, so a hub loader is matched
        // on the packet's source address.
        if (a.SubNet == subnet && a.UM == mes.m_nSrcUM && a.Slot == mes.m_nSrcSlot) {
            h->m_mesQueue.Push(mes);
            h->OnReceive();
            reach(h);
        }
    }
    for (CLiftLoader* l : lifts) {
        const LiftAddress& a = l->m_pDevice->m_info.m_liftAddress;
        if (a.SubNet != subnet || a.UM != mes.m_nSrcUM || a.Slot != mes.m_nSrcSlot) continue;
        // Command 31 goes to every lift loader of the slot whatever its device address. Any other
        // command needs the address to match.
        if (mes.m_nCmd != 31 && mes.m_nAddr != a.Addr) continue;
        l->m_mesQueue.Push(mes);
        l->OnReceive();
        reach(l);
    }
}
