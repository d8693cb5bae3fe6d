/*
 * Turns each frame the server delivers into packets under the shared receive lock and routes each
 * packet to its node-device and lift-unit loaders. Once the frame is routed, it calls OnFrameEnd
 * on each loader the frame reached. Exceptions are counted per packet and per loader, so one
 * failure does not stop the rest.
 */
#include "Receive.h"

#include "AppLogs.h"
#include "MesReceiver.h"
#include "Pack.h"
#include "ReceiveRoutes.h"

#include <algorithm>

namespace {
constexpr int kRouteCatchSite = 190;
constexpr int kVoiceLinkCmd = 31;

void Deliver(CMesReceiver* loader, const CMes& mes, std::vector<CMesReceiver*>& reached)
{
    if (!loader) return;
    loader->m_mesQueue.Push(mes);
    loader->OnReceive();
    // The linear search keeps reached free of duplicates in first-reached order, so OnFrameEnd
    // runs once per loader even when several packets reached it.
    if (std::find(reached.begin(), reached.end(), loader) == reached.end()) reached.push_back(loader);
}
}  // namespace

CReceive::CReceive(std::mutex& recvLock, IReceiveRoutes* routes) : m_recvLock(recvLock), m_pRoutes(routes) {}

int32_t CReceive::ReceivePack(int32_t subnet, int32_t length, const uint8_t* bytes)
{
    try {
        // The bus delivers the frame with its own size; never read past it nor past a frame.
        const int n = bytes ? std::clamp<int32_t>(length, 0, CPack::kMaxReceived) : 0;
        CPack pack;
        pack.SetReceived(n, bytes, 255);
        pack.m_nSubNet = subnet;
        // Held from the validity check through every OnFrameEnd, so one frame's packets and frame
        // ends all finish before another frame is routed.
        std::lock_guard<std::mutex> g(m_recvLock);
        if (!pack.IsValid()) return 0;
        IReceiveRoutes* routes = m_pRoutes.load();
        CMes mes;
        std::vector<CMesReceiver*> reached;
        while (pack.GetNextMes(mes)) {
            // Without routes the packets are still read out but reach no loader.
            if (!routes) continue;
            try {
                Route(*routes, mes, reached);
            } catch (...) {
                CountCaught(kRouteCatchSite);
            }
        }
        for (CMesReceiver* loader : reached) {
            try {
                loader->OnFrameEnd();
            } catch (...) {
                CountCaught(kRouteCatchSite);
            }
        }
    } catch (...) {
        CountCaught(kRouteCatchSite);
    }
    return 0;
}

void CReceive::Route(IReceiveRoutes& routes, const CMes& mes, std::vector<CMesReceiver*>& reached)
{
    Deliver(routes.HubLoader(mes.m_nSubNet, mes.m_nSrcUM, mes.m_nSrcSlot), mes, reached);
    // A voice-link packet goes to every lift loader behind the slot; any other packet goes only to
    // the lift unit at its address.
    if (mes.m_nCmd == kVoiceLinkCmd) {
        for (CMesReceiver* lift : routes.LiftLoadersInSlot(mes.m_nSubNet, mes.m_nSrcUM, mes.m_nSrcSlot))
            Deliver(lift, mes, reached);
    } else {
        Deliver(routes.LiftLoader(mes.m_nSubNet, mes.m_nSrcUM, mes.m_nSrcSlot, mes.m_nAddr), mes, reached);
    }
}

int32_t CReceive::Notify(int32_t) { return 0; }
