#pragma once
#include "Disp.h"
#include "ICommSend.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

class CReceive;
class IReceiveRoutes;

// The transport of the device loaders: the root of every loader chain, which hands each
// flushed frame to the communication server and routes what comes back to the loaders.
class CFlashLoaderPult : public CDisp {
public:
    // Makes a new client of the communication server (its result and interface).
    using ClientFactory = std::function<std::pair<int32_t, std::shared_ptr<ICommSend>>()>;

    explicit CFlashLoaderPult(IReceiveRoutes* routes = nullptr);
    // With clients from elsewhere than the bus, for tests of the reconnect paths.
    CFlashLoaderPult(IReceiveRoutes* routes, ClientFactory factory);
    ~CFlashLoaderPult() override;

    // Connects as "Kavrex"; a failing step is written to the error log and gives false.
    bool Connect();
    // Connects the server again; when the client's bus connection is lost, a new client
    // replaces it (the sink is advised on it, and unadvised from the old one). Throws ErrorXML.
    void Reconnect();
    // Unsubscribes and releases the server and lets every sender held by a voice link go.
    void Disconnect();
    // 0 without sending while not connected; the server's result otherwise. A call the bus
    // refuses for its limits is made again after short pauses, for the busy wait at most, and
    // then throws ErrorXML; the client stays. Another failure other than E_FAIL is retried once
    // after a reconnect; a second one throws ErrorXML.
    int32_t SendFrame(CPult& pult, CPack& pack) override;
    // The longest time one send waits for a full bus in all (5 s; tests shorten it).
    void SetBusyWait(int totalMs);

    void SetRoutes(IReceiveRoutes* routes);
    bool IsConnected() const;

    // Held while one received frame is routed.
    std::mutex m_hRecvLock;

private:
    std::shared_ptr<ICommSend> Proxy() const;
    std::shared_ptr<ICommSend> CreateAdvised(uint32_t& cookie, int32_t& hr);
    // Reconnects unless a connect has completed since seen was read.
    void Reconnect(uint64_t seen);
    int32_t SendPatiently(ICommSend& proxy, const CPack& pack);

    static constexpr int kFirstBusyPauseMs = 2;
    static constexpr int kLastBusyPauseMs = 100;

    mutable std::mutex m_proxyLock;       // m_pICommSend and m_dwCookie, held only to copy or swap
    std::mutex m_reconnectLock;           // one reconnect at a time
    ClientFactory m_factory;
    std::shared_ptr<ICommSend> m_pICommSend;  // shares ownership of the whole server object
    std::shared_ptr<CReceive> m_pSink;
    uint32_t m_dwCookie = 0;
    std::atomic<uint64_t> m_nConnects{0};  // completed server connects, to skip a reconnect another sender made
    std::atomic<int> m_nBusyWaitMs{5000};
};
