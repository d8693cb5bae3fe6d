#include "FlashLoaderPult.h"

#include "AppLogs.h"
#include "BadLog.h"
#include "ComObject.h"
#include "ComServerTable.h"
#include "ErrorXML.h"
#include "Pack.h"
#include "Pult.h"
#include "Receive.h"
#include "VoiceLinkEvent.h"

#include <algorithm>
#include <chrono>
#include <random>
#include <thread>

namespace {
const char* const kClientName = "Kavrex";

std::pair<int32_t, std::shared_ptr<ICommSend>> CreateBusClient()
{
    ComObjectResult r = CreateComObject(CLSID_Comm, IID_ICommSend);
    auto* send = dynamic_cast<ICommSend*>(r.pInterface.get());
    if (r.hr < 0 || !send) return {r.hr < 0 ? r.hr : ComResult::kNoInterface, nullptr};
    return {r.hr, std::shared_ptr<ICommSend>(r.pInterface, send)};
}
}  // namespace

CFlashLoaderPult::CFlashLoaderPult(IReceiveRoutes* routes) : CFlashLoaderPult(routes, CreateBusClient) {}

CFlashLoaderPult::CFlashLoaderPult(IReceiveRoutes* routes, ClientFactory factory)
    : m_factory(std::move(factory)), m_pSink(std::make_shared<CReceive>(m_hRecvLock, routes))
{
    VoiceLinkEvent();  // exists from here to the end of the program
}

CFlashLoaderPult::~CFlashLoaderPult() { Disconnect(); }

void CFlashLoaderPult::SetRoutes(IReceiveRoutes* routes) { m_pSink->SetRoutes(routes); }

bool CFlashLoaderPult::IsConnected() const { return Proxy() != nullptr; }

std::shared_ptr<ICommSend> CFlashLoaderPult::Proxy() const
{
    std::lock_guard<std::mutex> g(m_proxyLock);
    return m_pICommSend;
}

bool CFlashLoaderPult::Connect()
{
    try {
        std::shared_ptr<ICommSend> proxy = Proxy();
        if (!proxy) {
            uint32_t cookie = 0;
            int32_t hr = 0;
            proxy = CreateAdvised(cookie, hr);
            {
                std::lock_guard<std::mutex> g(m_proxyLock);
                m_pICommSend = proxy;
                m_dwCookie = cookie;
            }
            if (hr < 0) throw ErrorXML("AtlAdvise(m_pICommSend", hr);
        }
        int32_t defaultNet = 0;
        const int32_t hr = proxy->Connect(kClientName, &defaultNet);
        if (hr < 0) throw ErrorXML("m_pICommSend->Connect", hr);
        ++m_nConnects;
        VoiceLinkHoldsReleased() = false;
        return true;
    } catch (const ErrorXML& e) {
        if (!e.m_strText.empty()) BadLog().LogError(e.m_strText, e.m_nCode);
        return false;
    }
}

// Steps 1 to 4 of a connect: a new client of the server with the sink advised on it. The
// advise's failure comes back in hr with the client; a failed creation throws.
std::shared_ptr<ICommSend> CFlashLoaderPult::CreateAdvised(uint32_t& cookie, int32_t& hr)
{
    auto [created, proxy] = m_factory();
    if (!proxy) throw ErrorXML("CoCreate(CLSID_Comm)", created < 0 ? created : ComResult::kNoInterface);
    cookie = 0;
    hr = proxy->Advise(m_pSink, &cookie);
    if (hr < 0) cookie = 0;
    return proxy;
}

void CFlashLoaderPult::Reconnect() { Reconnect(m_nConnects.load()); }

void CFlashLoaderPult::Reconnect(uint64_t seen)
{
    std::shared_ptr<ICommSend> retired;  // the replaced client goes after the lock is released
    std::unique_lock<std::mutex> g(m_reconnectLock);
    if (m_nConnects.load() != seen) return;  // another sender reconnected since
    std::shared_ptr<ICommSend> proxy = Proxy();
    if (!proxy) throw ErrorXML("m_pICommSend->Connect", ComResult::kDisconnected);
    int32_t defaultNet = 0;
    int32_t hr = proxy->Connect(kClientName, &defaultNet);
    // A server that restarted on a live bus takes the old client again; a client whose bus
    // connection itself is gone never comes back, so a new one replaces it.
    if (hr == ComResult::kDisconnected || hr == ComResult::kNoBus) {
        uint32_t cookie = 0;
        std::shared_ptr<ICommSend> fresh = CreateAdvised(cookie, hr);
        if (hr < 0) {
            if (cookie) fresh->Unadvise(cookie);
            throw ErrorXML("AtlAdvise(m_pICommSend", hr);
        }
        hr = fresh->Connect(kClientName, &defaultNet);
        if (hr < 0) {
            fresh->Unadvise(cookie);
            throw ErrorXML("m_pICommSend->Connect", hr);
        }
        uint32_t oldCookie = cookie;
        {
            std::lock_guard<std::mutex> p(m_proxyLock);
            // A disconnect meanwhile has the last word.
            if (m_pICommSend != proxy) {
                fresh->Unadvise(cookie);
                throw ErrorXML("m_pICommSend->Connect", ComResult::kDisconnected);
            }
            m_pICommSend.swap(fresh);
            std::swap(oldCookie, m_dwCookie);
        }
        ++m_nConnects;
        // Unadvise waits for the old client's sink call in progress, and that call may itself be
        // a send waiting to reconnect: the lock goes first.
        g.unlock();
        if (oldCookie) fresh->Unadvise(oldCookie);  // fresh holds the old client now
        retired = std::move(fresh);
        return;
    }
    if (hr < 0) throw ErrorXML("m_pICommSend->Connect", hr);
    ++m_nConnects;
}

int32_t CFlashLoaderPult::SendFrame(CPult& pult, CPack& pack)
{
    // Taken before the send: a sender that fails on a client another sender has replaced or
    // connected again meanwhile only sends again.
    const uint64_t seen = m_nConnects.load();
    std::shared_ptr<ICommSend> proxy = Proxy();
    if (!proxy) return 0;
    pack.m_nSubNet = pult.m_nNumber;
    int32_t hr = SendPatiently(*proxy, pack);
    if (hr >= 0 || hr == ComResult::kFail) return hr;
    // A bus that stays full is no lost server: a new client would only add to its load.
    if (hr == ComResult::kRetryLater) throw ErrorXML("m_pICommSend->SendPack", hr);
    Reconnect(seen);
    proxy = Proxy();
    if (!proxy) return 0;
    hr = SendPatiently(*proxy, pack);
    if (hr < 0 && hr != ComResult::kFail) throw ErrorXML("m_pICommSend->SendPack", hr);
    return hr;
}

void CFlashLoaderPult::SetBusyWait(int totalMs) { m_nBusyWaitMs = std::max(totalMs, 0); }

// A call refused for the bus's limits (the replies one connection may wait for at once, each
// sender holding one; the bus's memory), or whose turn on the client did not come, passes a
// moment later, when other calls have returned. The pauses grow and differ from sender to
// sender, so that the refused ones do not all come back at the same instant.
int32_t CFlashLoaderPult::SendPatiently(ICommSend& proxy, const CPack& pack)
{
    thread_local std::minstd_rand jitter(static_cast<uint32_t>(std::hash<std::thread::id>()(std::this_thread::get_id())));
    int pauseMs = kFirstBusyPauseMs;
    for (int waited = 0;;) {
        const int32_t hr = proxy.SendPack(pack.m_nSubNet, pack.m_nKind, pack.m_nLen, pack.m_Data);
        const int left = m_nBusyWaitMs.load() - waited;
        if (hr != ComResult::kRetryLater || left <= 0) return hr;
        const int ms = std::min(left, pauseMs + static_cast<int>(jitter() % static_cast<uint32_t>(pauseMs)));
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        waited += ms;
        pauseMs = std::min(pauseMs * 2, kLastBusyPauseMs);
    }
}

void CFlashLoaderPult::Disconnect()
{
    std::shared_ptr<ICommSend> proxy;
    uint32_t cookie = 0;
    {
        std::lock_guard<std::mutex> g(m_proxyLock);
        proxy.swap(m_pICommSend);
        std::swap(cookie, m_dwCookie);
    }
    if (proxy && cookie) proxy->Unadvise(cookie);
    // Senders that still hold the proxy finish their call; the server goes with the last one.
    proxy.reset();
    VoiceLinkHoldsReleased() = true;
    VoiceLinkEvent().Set();
}
