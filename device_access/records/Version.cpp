/*
 * Parses, prints and orders dotted versions kept right-aligned in five numbers. A new Version
 * given "1.2.3" holds 0,0,1,2,3, so it orders neither before nor after 0.0.1.2.3.
 */
#include "Version.h"

#include "FormatError.h"
#include "TextParts.h"

#include <algorithm>

Version& Version::operator=(const std::string& text)
{
    const size_t n = CountParts(text, '.');
    if (n < 3 || n > 5) throw FormatError("Неправильный формат присваеваемой строки версии");
    const auto parts = SplitString(text, '.');
    const int32_t count = static_cast<int32_t>(parts.size());
    // The parts fill the last slots: three parts start at index 2 and five at index 0, and the
    // slots before first keep their old values.
    const int first = 5 - count;
    for (int32_t i = 0; i < count; ++i) ReadLeadingInt32(parts.at(i), m_nNumbers[first + i]);
    m_nCount = count;
    return *this;
}

std::string Version::ToString() const
{
    std::string text;
    try {
        if (m_nCount < 3 || m_nCount > 5) return text;
        for (int i = 5 - m_nCount; i < 5; ++i) {
            if (!text.empty()) text += '.';
            text += std::to_string(m_nNumbers[i]);
        }
    } catch (...) {
    }
    return text;
}

bool operator<(const Version& a, const Version& b)
{
    return std::lexicographical_compare(a.m_nNumbers, a.m_nNumbers + 5, b.m_nNumbers, b.m_nNumbers + 5);
}

bool operator>(const Version& a, const Version& b) { return b < a; }
