#pragma once
#include <cstdint>
#include <string>

// The network manager: its network-structure document (a Disp element), UTF-8.
class IZeltMng {
public:
    virtual ~IZeltMng() = default;
    virtual int32_t GetConfig(std::string* text) = 0;
};
