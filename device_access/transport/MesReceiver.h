#pragma once
#include "MesQueue.h"

// What the receive sink hands a device's packets to: the device loader's queue, then its
// OnReceive, which takes every queued packet. The lift-unit and node-device loaders derive
// from it.
class CMesReceiver {
public:
    virtual ~CMesReceiver() = default;
    virtual void OnReceive() = 0;

    CMesQueue m_mesQueue;
};
