#pragma once
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>

// A text that stays empty for nearly every node, in the room of one pointer: an empty text
// allocates nothing. It reads as a const std::string; an empty text is stored as none.
class SparseText {
public:
    SparseText() = default;
    SparseText& operator=(std::string text);

    const std::string& str() const { return m_text ? *m_text : Empty(); }
    operator const std::string&() const { return str(); }
    bool empty() const { return !m_text; }
    size_t size() const { return str().size(); }
    const char* c_str() const { return str().c_str(); }

    friend bool operator==(const SparseText& a, std::string_view b) { return std::string_view(a.str()) == b; }

private:
    static const std::string& Empty();
    std::unique_ptr<std::string> m_text;
};

std::ostream& operator<<(std::ostream& out, const SparseText& text);
