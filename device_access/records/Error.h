#pragma once
#include <cstdint>
#include <exception>
#include <string>

// A failed call with its code; code -1 stands for the thread's last system error.
class Error : public std::exception {
public:
    explicit Error(std::string text, int32_t code = -1) : m_strText(std::move(text)), m_nCode(code) {}
    const char* what() const noexcept override { return m_strText.c_str(); }

    std::string m_strText;
    int32_t m_nCode;
};
