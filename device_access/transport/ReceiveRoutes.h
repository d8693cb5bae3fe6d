#pragma once
#include <vector>

class CMesReceiver;

// The device lookups through which the receive sink finds the loaders of a received packet;
// the device registry answers them (for the current device source) where the loaders are
// known. Called on the receive thread without the device-table lock.
class IReceiveRoutes {
public:
    virtual ~IReceiveRoutes() = default;
    // The loader of the node device at subnet:node:slot; null when none or not built yet.
    virtual CMesReceiver* HubLoader(int subnet, int node, int slot) = 0;
    // The loaders of the lift units of the current source behind that slot, in id order.
    virtual std::vector<CMesReceiver*> LiftLoadersInSlot(int subnet, int node, int slot) = 0;
    // The loader of the lift unit of the current source at that address; null when none.
    virtual CMesReceiver* LiftLoader(int subnet, int node, int slot, int addr) = 0;
};
