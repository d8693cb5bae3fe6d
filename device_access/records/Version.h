#pragma once
#include <cstdint>
#include <string>

// A dotted version: five numbers, right-aligned (a three-part value fills the last three),
// and how many of them are printed (3 to 5). Ordered over all five; the count takes no part.
class Version {
public:
    Version() = default;
    // Parses "a.b.c", "a.b.c.d" or "a.b.c.d.e"; a part that is not a number keeps its old
    // value. Any other number of parts throws FormatError and changes nothing.
    Version& operator=(const std::string& text);
    // Empty for a count outside 3 to 5.
    std::string ToString() const;

    int32_t m_nNumbers[5] = {0, 0, 0, 0, 0};
    int32_t m_nCount = 3;
};

bool operator<(const Version& a, const Version& b);
bool operator>(const Version& a, const Version& b);
