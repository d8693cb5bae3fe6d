#pragma once
#include <cstdint>
#include <string>

// The last failure of a digest object.
struct HashError {
    int32_t m_nCode = 0;
    std::string m_strText;
};
