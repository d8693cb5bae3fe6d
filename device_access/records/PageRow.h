#pragma once
#include <cstdint>
#include <string>

// One memory page of a device as its descriptor reports it.
struct PageRow {
    std::string m_strSize;  // size in decimal, or the state text of an empty or unusable page
    std::string m_strHw;
    std::string m_strSw;
    std::string m_strName;  // up to 8 characters
    int32_t m_nState = 0;   // 1 other or unusable, 2 empty, 3 valid; 0 before the first read
};
