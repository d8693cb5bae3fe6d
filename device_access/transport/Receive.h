#pragma once
#include "ICommReceive.h"

#include <atomic>
#include <mutex>
#include <vector>

class CMes;
class CMesReceiver;
class IReceiveRoutes;

// The communication server's callback sink: splits every received frame into packets and
// hands each to the queues of the device loaders it concerns.
class CReceive : public ICommReceive {
public:
    // recvLock serialises whole frames; routes may be set later (null drops every packet).
    explicit CReceive(std::mutex& recvLock, IReceiveRoutes* routes = nullptr);

    void SetRoutes(IReceiveRoutes* routes) { m_pRoutes.store(routes); }

    // Always 0; an invalid frame is dropped whole.
    int32_t ReceivePack(int32_t subnet, int32_t length, const uint8_t* bytes) override;
    int32_t Notify(int32_t value) override;

private:
    // Adds every loader that the packet reached to `reached`, once.
    void Route(IReceiveRoutes& routes, const CMes& mes, std::vector<CMesReceiver*>& reached);

    std::mutex& m_recvLock;
    std::atomic<IReceiveRoutes*> m_pRoutes;
};
