#pragma once
#include <exception>
#include <string>

// The program's own exception for broken device data. Catch sites log their own number.
class KavrexException : public std::exception {
public:
    explicit KavrexException(std::string text) : m_strText(std::move(text)) {}
    const char* what() const noexcept override { return m_strText.c_str(); }

    std::string m_strText;
};
