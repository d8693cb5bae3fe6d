#include "FakeNetwork.h"

#include "Clock.h"
#include "HubDevice.h"
#include "HubLoader.h"
#include "LiftDevice.h"
#include "LiftLoader.h"
#include "Pack.h"
#include "Pult.h"

#include <algorithm>
#include <chrono>

namespace {
using Symbols = std::vector<uint8_t>;

// Three bytes to four six-bit symbols, low bits first.
Symbols PackBytes(const std::vector<uint8_t>& bytes)
{
    Symbols s;
    for (size_t i = 0; i < bytes.size(); i += 3) {
        const int b0 = bytes[i], b1 = i + 1 < bytes.size() ? bytes[i + 1] : 0,
                  b2 = i + 2 < bytes.size() ? bytes[i + 2] : 0;
        s.push_back(b0 & 0x3F);
        s.push_back(((b0 >> 6) & 0x03) | ((b1 << 2) & 0x3C));
        s.push_back(((b1 >> 4) & 0x0F) | ((b2 << 4) & 0x30));
        s.push_back((b2 >> 2) & 0x3F);
    }
    return s;
}

std::vector<uint8_t> UnpackSymbols(const uint8_t* s, int groups)
{
    std::vector<uint8_t> out;
    for (int g = 0; g < groups; ++g) {
        const uint8_t* q = s + 4 * g;
        out.push_back((q[0] & 0x3F) | ((q[1] & 0x03) << 6));
        out.push_back(((q[1] & 0x3C) >> 2) | ((q[2] & 0x0F) << 4));
        out.push_back(((q[2] & 0x30) >> 4) | ((q[3] & 0x3F) << 2));
    }
    return out;
}

// A command-26 answer of a lift unit; a last symbol with bit 5 would announce a further
// packet, so one 0 symbol closes such an answer.
CMes LiftAnswer(int node, int slot, int addr, int port, Symbols data, bool close = true)
{
    if (close && !data.empty() && (data.back() & 0x20)) data.push_back(0);
    CMes m;
    m.MakeDevCommand(255, 15, node, slot, addr, 26, port, data.data(), static_cast<int>(data.size()), -1);
    return m;
}

CMes HubPacket(int node, int slot, int cmd, const Symbols& data)
{
    CMes m;
    m.MakeCommand(255, 15, node, slot, cmd, data.data(), static_cast<int>(data.size()));
    return m;
}

// Writes `count` bits of v into the stream that begins at symbol `at`.
void PutBits(Symbols& d, int at, int firstBit, int count, int v)
{
    for (int i = 0; i < count; ++i) {
        const int bit = firstBit + i;
        const size_t sym = static_cast<size_t>(at + bit / 6);
        if (d.size() <= sym) d.resize(sym + 1, 0);
        if ((v >> i) & 1) d[sym] |= static_cast<uint8_t>(1 << (bit % 6));
    }
}
}  // namespace

FakeImage FakeLift::Current() const { return pages[activePage].image; }

FakeNetwork::FakeNetwork() : m_thread(&FakeNetwork::Run, this) {}

FakeNetwork::~FakeNetwork()
{
    {
        std::lock_guard<std::mutex> g(m_lock);
        m_stop = true;
    }
    m_cv.notify_all();
    m_thread.join();
}

FakeLift& FakeNetwork::AddLift(const LiftAddress& a)
{
    std::lock_guard<std::mutex> g(m_lock);
    m_lifts.push_back(std::make_unique<FakeLift>());
    FakeLift& d = *m_lifts.back();
    d.address = a;
    d.pages[1].state = 0xAA;
    d.pages[1].data.assign(64, 0x11);
    d.pages[1].name = "OLD";
    d.pages[1].image = {0x0315, {2, 1, 3}};
    return d;
}

FakeHub& FakeNetwork::AddHub(const HubAddress& a)
{
    std::lock_guard<std::mutex> g(m_lock);
    m_hubs.push_back(std::make_unique<FakeHub>());
    FakeHub& d = *m_hubs.back();
    d.address = a;
    d.pages[1].state = 0xAA;
    d.pages[1].data.assign(64, 0x22);
    d.pages[1].name = "OLD";
    d.pages[1].image = {0, {0, 4, 7}};
    return d;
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
    rx.SetReceived(pack.m_nLen, pack.m_Data, 255);
    if (pack.m_nKind != 16 || pack.m_Data[0] != 0 || !rx.IsValid()) ++m_nViolations;
    std::map<FakeDevice*, std::vector<CMes>> answers;
    CMes req;
    while (rx.GetNextMes(req)) {
        if (req.m_nSrcUM != 255 || req.m_nSrcSlot != 15) ++m_nViolations;
        for (auto& d : m_lifts)
            if (d->address.SubNet == pult.m_nNumber && d->address.UM == req.m_nDstUM &&
                d->address.Slot == req.m_nDstSlot && req.m_nCmd == 58 && req.m_nAddr == d->address.Addr)
                Answer(*d, req, answers[d.get()]);
        for (auto& d : m_hubs)
            if (d->address.SubNet == pult.m_nNumber && d->address.UM == req.m_nDstUM && d->address.Slot == req.m_nDstSlot)
                Answer(*d, req, answers[d.get()]);
    }
    for (auto& [device, packets] : answers)
        if (!packets.empty()) Schedule(pult.m_nNumber, std::move(packets), device->latencyMs);
    return 0;
}

void FakeNetwork::Answer(FakeLift& d, const CMes& req, std::vector<CMes>& out)
{
    if (d.silent) return;
    const int node = d.address.UM, slot = d.address.Slot, addr = d.address.Addr;
    if (req.m_nPort == 17) {
        uint8_t body[64] = {};
        const int n = std::max(req.GetDataLen() - 2, 0);
        for (int i = 0; i < n && i < 64; ++i) body[i] = req.GetData(2 + i);
        AnswerIap(d, node, slot, true, addr, body, n, out, d.address.SubNet);
        return;
    }
    if (req.m_nPort == 15) {
        if (!d.answerParams || d.silentProbes > 0) return;
        const int p = req.GetData(2);
        const FakeImage img = d.Current();
        const int val = p == 0 ? img.versionWord : p == 8 ? d.nvramMarker << 8 : 0;
        CMes m = LiftAnswer(node, slot, addr, 15, PackBytes({static_cast<uint8_t>(p & 0x7F),
                                                            static_cast<uint8_t>(val & 0xFF),
                                                            static_cast<uint8_t>(val >> 8)}));
        out.push_back(m);
        return;
    }
    if (req.m_nPort != 0) return;
    ++d.probes;
    if (d.silentProbes > 0) {
        --d.silentProbes;
        return;
    }
    const FakeImage img = d.Current();
    Symbols s(4, 0);  // from d2
    s[0] = d.devType & 0x3F;
    s[2] = d.iap ? 0x10 : 0;
    s[3] = d.typeCode & 0x3F;
    if (d.format == 1) {
        s.resize(10, 0);
    } else {
        s.resize(22, 0);
        s[4] = 0;  // d6
        s[5] = (d.typeCode >> 6) & 0x3F;
        s[6] = d.platform & 0x3F;
        for (int i = 0; i < 3; ++i) s[7 + i] = img.version[i] & 0x3F;
    }
    if (d.format == 3) {
        const int at = 28;  // d30 is s[28]
        s.resize(at, 0);
        s[22] = (d.cls & 3) << 4;
        s[23] = (d.cls >> 2) & 0x3F;
        s[24] = (d.platform3 & 0x0F) | ((d.typeCode3 >> 8) & 3) << 4;
        s[25] = ((d.typeCode3 >> 10) & 3) | (d.typeCode3 & 0x0F) << 2;
        s[26] = ((d.typeCode3 >> 4) & 0x0F) | (d.localization & 3) << 4;
        s[27] = (d.localization >> 2) & 0x3F;
        for (size_t i = 0; i < d.cpus.size(); ++i) {
            const FakeLift::Cpu& c = d.cpus[i];
            const int b = 32 * static_cast<int>(i);
            PutBits(s, at, b, 4, c.slot);
            PutBits(s, at, b + 4, 4, c.code);
            PutBits(s, at, b + 8, 8, c.major);
            PutBits(s, at, b + 16, 8, c.minor);
            PutBits(s, at, b + 24, 8, c.build);
        }
        const size_t n = 30 + (32 * d.cpus.size() + 5) / 6;  // data symbols d0..
        s.resize(std::max(n - 2, s.size()), 0);
    }
    CMes status = LiftAnswer(node, slot, addr, 0, s, false);
    if (d.statusFirst)
        out.insert(out.begin(), status);
    else
        out.push_back(status);
}

void FakeNetwork::Answer(FakeHub& d, const CMes& req, std::vector<CMes>& out)
{
    d.commands.push_back(req.m_nCmd);
    if (d.silent) return;
    const int node = d.address.UM, slot = d.address.Slot;
    switch (req.m_nCmd) {
    case 40:
    case 56: {
        if (req.m_nCmd == 40) ++d.probes;
        if (d.silentProbes > 0) {
            if (req.m_nCmd == 56) --d.silentProbes;
            return;
        }
        CMes m = req.m_nCmd == 40
                     ? HubPacket(node, slot, 8,
                                 {0, 0, static_cast<uint8_t>(d.type), static_cast<uint8_t>(d.x),
                                  static_cast<uint8_t>(d.y), static_cast<uint8_t>(d.v5), static_cast<uint8_t>(d.v6)})
                     : HubPacket(node, slot, 24, {0, 0, 0, static_cast<uint8_t>(d.ready ? 1 : 0)});
        if (req.m_nCmd == 56 && !d.answerStatus) return;
        if (d.reverseOrder && req.m_nCmd == 56)
            out.insert(out.begin(), m);
        else
            out.push_back(m);
        return;
    }
    case 42: {
        const int v = d.secondVersion;
        out.push_back(HubPacket(node, slot, 10,
                                {10, static_cast<uint8_t>((v >> 8) & 0x3F),
                                 static_cast<uint8_t>(((v & 0x0F) << 2) | ((v >> 14) & 3)),
                                 static_cast<uint8_t>(((v >> 4) & 0x0F) << 2)}));
        return;
    }
    case 46: {
        if (req.GetData(0) != 1) return;
        uint8_t body[64] = {};
        const int n = std::max(req.GetDataLen() - 1, 0);
        for (int i = 0; i < n && i < 64; ++i) body[i] = req.GetData(1 + i);
        AnswerIap(d, node, slot, false, 0, body, n, out, d.address.SubNet);
        return;
    }
    default: return;
    }
}

// The IAP module: erase, fragment writes, validation at the last fragment, activation.
void FakeNetwork::AnswerIap(FakeDevice& d, int node, int slot, bool lift, int addr, const uint8_t* body, int n,
                            std::vector<CMes>& out, int subnet)
{
    const int number = ++d.iapRequests;
    const int kind = body[0] & 0x1F;
    int page = body[1] & 0x0F;
    d.requestKinds.push_back(kind);
    d.requestTimes.push_back(TickMs());
    const auto f = d.faults.find(number);
    const Fault fault = f != d.faults.end() ? f->second : Fault{FaultKind::Silence, -1};
    const bool faulty = f != d.faults.end();
    if (faulty && fault.kind == FaultKind::Silence) return;
    if (faulty && fault.kind == FaultKind::VoiceLink) {
        SendVoiceLinkLocked(subnet, node, slot, 1, d.latencyMs);
        SendVoiceLinkLocked(subnet, node, slot, 2, d.latencyMs + fault.value);
        return;
    }
    int error = faulty && (fault.kind == FaultKind::ErrorCode || fault.kind == FaultKind::ErrorOtherPage) ? fault.value : 0;
    int fragment = 0;
    std::vector<uint8_t> payload;
    int delay = 0;
    auto valid = [&](int p) { return p >= 1 && p <= d.pageCount && p <= 8; };
    switch (kind) {
    case 1: payload = {static_cast<uint8_t>(d.bootHw), static_cast<uint8_t>(d.bootSw),
                       static_cast<uint8_t>(d.pageCount), static_cast<uint8_t>(d.activePage)};
        break;
    case 2:
        if (page < 1 || page > d.pageCount) {
            error = error ? error : 4;
            break;
        } else {
            const FakePage& p = page <= 8 ? d.pages[page] : FakePage();
            const int size = static_cast<int>(p.data.size());
            payload.assign(16, 0);
            payload[0] = static_cast<uint8_t>(p.state);
            payload[1] = page == d.activePage ? 0x55 : 0;
            payload[2] = size & 0xFF;
            payload[3] = (size >> 8) & 0xFF;
            payload[4] = static_cast<uint8_t>(p.hw);
            payload[5] = static_cast<uint8_t>(p.sw);
            payload[6] = (size >> 16) ? static_cast<uint8_t>(size >> 16) : 0xFF;
            for (size_t i = 0; i < 8 && i < p.name.size(); ++i) payload[8 + i] = static_cast<uint8_t>(p.name[i]);
        }
        break;
    case 3:
        if (error) break;
        if (!valid(page)) error = 4;
        else if (page == d.activePage) error = 8;
        else {
            d.pages[page] = FakePage();
            delay = d.eraseBusyMs;
        }
        break;
    case 4: {
        fragment = (body[2] & 0x3F) | (body[3] & 0x3F) << 6 | (body[1] & 0x30) << 8;
        const bool last = (body[0] & 0x20) == 0;
        if (error) break;
        FakePage& p = d.pages[page];
        const int have = static_cast<int>(p.data.size()) / 32;
        if (!valid(page)) error = 4;
        else if (page == d.activePage) error = 3;
        else if (p.state != 0x55 && p.state != 0xBB) error = 1;
        else if (fragment > have) error = 7;
        else if (n < 48) error = 6;
        else {
            if (fragment == have) {
                const std::vector<uint8_t> bytes = UnpackSymbols(body + 4, 11);
                p.data.insert(p.data.end(), bytes.begin(), bytes.begin() + 32);
                p.state = 0xBB;
            }
            if (last) {
                p.state = 0xAA;
                p.name = d.loadedName;
                p.image = d.loadedImage;
            }
        }
        fragment = last ? fragment : fragment + 1;
        break;
    }
    case 5:
        if (error) break;
        if (page != 0 && (!valid(page) || d.pages[page].state != 0xAA)) error = 9;
        else {
            d.activePage = page;
            if (auto* hub = dynamic_cast<FakeHub*>(&d)) {
                hub->x = d.pages[page].image.version[1];
                hub->y = d.pages[page].image.version[2];
            }
        }
        break;
    case 6: break;
    default: error = 5; break;
    }
    if (faulty && fault.kind == FaultKind::AckOffset) fragment += fault.value;
    if (faulty && (fault.kind == FaultKind::WrongPage || fault.kind == FaultKind::ErrorOtherPage)) page = (page + 1) & 0x0F;
    int answeredKind = kind;
    if (faulty && fault.kind == FaultKind::WrongKind) answeredKind = kind % 6 + 1;
    if (faulty && fault.kind == FaultKind::Distort) payload.resize(static_cast<size_t>(fault.value));

    Symbols a = {static_cast<uint8_t>(answeredKind | (error ? 0x20 : 0)),
                 static_cast<uint8_t>(page | ((fragment & 0x3000) >> 8)), static_cast<uint8_t>(fragment & 0x3F),
                 static_cast<uint8_t>((fragment >> 6) & 0x3F)};
    if (error) a.push_back(static_cast<uint8_t>(error));
    else {
        const Symbols s = PackBytes(payload);
        a.insert(a.end(), s.begin(), s.end());
    }
    if (faulty && fault.kind == FaultKind::Incomplete) a.push_back(0x20);
    else if (!d.omitFinalSymbol) a.push_back(0);

    CMes m;
    if (lift) {
        m = LiftAnswer(node, slot, addr, 17, a, false);
    } else {
        Symbols data = {1};
        data.insert(data.end(), a.begin(), a.end());
        m = HubPacket(node, slot, 14, data);
    }
    std::vector<CMes> packets = {m};
    if (faulty && fault.kind == FaultKind::Duplicate) packets.push_back(m);
    if (delay > 0) {
        Schedule(subnet, std::move(packets), d.latencyMs + delay);
        return;
    }
    out.insert(out.end(), packets.begin(), packets.end());
}

void FakeNetwork::SendVoiceLink(int subnet, int node, int slot, int value, int delayMs)
{
    std::lock_guard<std::mutex> g(m_lock);
    SendVoiceLinkLocked(subnet, node, slot, value, delayMs);
}

void FakeNetwork::SendVoiceLinkLocked(int subnet, int node, int slot, int value, int delayMs)
{
    Schedule(subnet, {HubPacket(node, slot, 31, {1, static_cast<uint8_t>(value)})}, delayMs);
}

// Caller holds m_lock.
void FakeNetwork::Schedule(int subnet, std::vector<CMes> packets, int delayMs)
{
    m_queue.push_back({TickMs() + static_cast<uint64_t>(std::max(delayMs, 0)), ++m_seq, subnet, std::move(packets)});
    std::stable_sort(m_queue.begin(), m_queue.end(), [](const Delivery& a, const Delivery& b) {
        return a.due != b.due ? a.due < b.due : a.seq < b.seq;
    });
    m_cv.notify_all();
}

void FakeNetwork::Drain()
{
    std::unique_lock<std::mutex> g(m_lock);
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
            if (!frame.AddMes(m)) {
                frames.push_back(frame);
                frame.Reset();
                frame.AddMes(m);
            }
        }
        if (!frame.IsEmpty()) frames.push_back(frame);
        g.unlock();
        for (const CPack& f : frames) {
            CPack rx;
            rx.SetReceived(f.m_nLen, f.m_Data, 255);
            CMes mes;
            while (rx.GetNextMes(mes)) {
                mes.m_nSubNet = d.subnet;
                Route(d.subnet, mes);
            }
        }
        g.lock();
        m_busy = false;
        m_cv.notify_all();
    }
}

// As the receive sink routes: node devices by their slot, command 31 to every lift unit of the
// slot, other lift-unit packets by device address.
void FakeNetwork::Route(int subnet, const CMes& mes)
{
    std::vector<CLiftLoader*> lifts;
    std::vector<CHubLoader*> hubs;
    {
        std::lock_guard<std::mutex> g(m_lock);
        lifts = m_liftLoaders;
        hubs = m_hubLoaders;
    }
    for (CHubLoader* h : hubs) {
        const HubAddress& a = h->m_pDevice->m_info.m_hubAddress;
        if (a.SubNet == subnet && a.UM == mes.m_nSrcUM && a.Slot == mes.m_nSrcSlot) {
            h->m_mesQueue.Push(mes);
            h->OnReceive();
        }
    }
    for (CLiftLoader* l : lifts) {
        const LiftAddress& a = l->m_pDevice->m_info.m_liftAddress;
        if (a.SubNet != subnet || a.UM != mes.m_nSrcUM || a.Slot != mes.m_nSrcSlot) continue;
        if (mes.m_nCmd != 31 && mes.m_nAddr != a.Addr) continue;
        l->m_mesQueue.Push(mes);
        l->OnReceive();
    }
}
