#pragma once
#include "MesQueue.h"

// What the receive sink hands a device's packets to: the device loader's queue, then its
// OnReceive, which takes every queued packet; once the whole frame is routed, OnFrameEnd of
// every loader that got a packet of it. The lift-unit and node-device loaders derive
// from it.
class CMesReceiver {
public:
    virtual ~CMesReceiver() = default;
    virtual void OnReceive() = 0;
    // Every packet of the received frame that concerned this device has been handled.
    virtual void OnFrameEnd() {}

    CMesQueue m_mesQueue;
};
