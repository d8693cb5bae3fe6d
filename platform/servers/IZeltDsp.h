#pragma once
#include <cstdint>
#include <string>

// The dispatch server: its geography document (a PULT element), UTF-8.
class IZeltDsp {
public:
    virtual ~IZeltDsp() = default;
    virtual int32_t GetGeography(std::string* text) = 0;
};
