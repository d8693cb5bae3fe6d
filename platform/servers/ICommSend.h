#pragma once
#include "ICommReceive.h"

#include <cstdint>
#include <memory>
#include <string>

// Send interface of the communication server, with its connection point for ICommReceive.
// Results are HRESULT-like: 0 or more succeeds, a negative value fails.
class ICommSend {
public:
    virtual ~ICommSend() = default;
    virtual int32_t Connect(const std::string& client, int32_t* defaultNet) = 0;
    virtual int32_t SendPack(int32_t subnet, uint8_t kind, int32_t length, const uint8_t* bytes) = 0;
    // The sink is called until Unadvise returns; Unadvise waits for a call in progress
    // unless it is made from inside that call.
    virtual int32_t Advise(std::shared_ptr<ICommReceive> sink, uint32_t* cookie) = 0;
    virtual int32_t Unadvise(uint32_t cookie) = 0;
};
