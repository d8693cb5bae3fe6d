#pragma once
#include <cstdint>

// Callback interface of the communication server: one call per frame that the network
// delivers. Called on the client's receive thread; every call returns.
class ICommReceive {
public:
    virtual ~ICommReceive() = default;
    virtual int32_t ReceivePack(int32_t subnet, int32_t length, const uint8_t* bytes) = 0;
    virtual int32_t Notify(int32_t value) = 0;
};
