/*
 * Implements the attribute readers. Each one looks up the attribute and converts it only when it
 * is present. Failed integer conversions go through Fail, which throws, while the list forms go
 * through ScanInts and leave unparsed parts at 0.
 */
#include "XmlAttrReader.h"

#include "ErrorXML.h"
#include "NumberText.h"

int ScanInts(std::string_view text, char sep, int32_t* out, int count)
{
    size_t pos = 0;
    for (int n = 0; n < count; ++n) {
        if (n > 0) {
            // A wrong separator stops the scan early: "3;4" with ',' reads only the 3 and returns
            // 1.
            if (pos >= text.size() || text[pos] != sep) return n;
            ++pos;
        }
        size_t used = 0;
        int32_t v = StrToLong32(text.substr(pos), &used);
        // used counts the characters consumed, so the next separator check starts right after the
        // number.
        if (used == 0) return n;
        out[n] = v;
        pos += used;
    }
    return count;
}

void XmlAttrReader::Fail(const char* attr, int32_t code) const
{
    // A reader built with its own action text uses it; otherwise string 41077 supplies the action.
    // Either way, the attribute and the tag are named.
    if (m_readAction) throw ErrorXML(std::string(m_readAction), code, m_tag, attr);
    throw ErrorXML(41077, code, m_tag, attr);
}

void XmlAttrReader::Int(const char* attr, int32_t& value) const
{
    if (auto v = m_element.Attribute(attr))
        if (int32_t hr = TextToInt32(*v, value)) Fail(attr, hr);
}

void XmlAttrReader::UInt(const char* attr, uint32_t& value) const
{
    if (auto v = m_element.Attribute(attr))
        if (int32_t hr = TextToUInt32(*v, value)) Fail(attr, hr);
}

void XmlAttrReader::Flag(const char* attr, bool& value) const
{
    if (auto v = m_element.Attribute(attr)) {
        int32_t n = 0;
        if (int32_t hr = TextToInt32(*v, n)) Fail(attr, hr);
        // Any non-zero integer reads as true, so "2" sets the flag.
        value = n != 0;
    }
}

void XmlAttrReader::Text(const char* attr, std::string& value, bool trim) const
{
    if (auto v = m_element.Attribute(attr)) value = trim ? Trim(*v) : std::move(*v);
}

void XmlAttrReader::Text(const char* attr, SparseText& value) const
{
    if (auto v = m_element.Attribute(attr)) value = Trim(*v);
}

void XmlAttrReader::GuidValue(const char* attr, Guid& value) const
{
    if (auto v = m_element.Attribute(attr)) TextToGuid(*v, value);
}

void XmlAttrReader::Pair(const char* attr, int32_t& a, int32_t& b) const
{
    if (auto v = m_element.Attribute(attr)) {
        int32_t n[2] = {0, 0};
        ScanInts(*v, ',', n, 2);
        a = n[0];
        b = n[1];
    }
}

void XmlAttrReader::Rect(const char* attr, ConfigRect& value) const
{
    if (auto v = m_element.Attribute(attr)) {
        int32_t n[4] = {0, 0, 0, 0};
        ScanInts(*v, ',', n, 4);
        // Missing components stay 0, so "1,2" gives the rectangle {1,2,0,0}.
        value = ConfigRect{n[0], n[1], n[2], n[3]};
    }
}

void XmlAttrReader::Colour(const char* attr, uint32_t& value) const
{
    if (auto v = m_element.Attribute(attr)) {
        int32_t n[3] = {0, 0, 0};
        ScanInts(*v, ',', n, 3);
        value = ConfigRgb(n[0], n[1], n[2]);
    }
}

void XmlAttrReader::TimeOfDay(const char* attr, ConfigTime& value) const
{
    if (auto v = m_element.Attribute(attr)) {
        std::string compact;
        // Blanks are dropped first, so "8 : 30" reads as 8 hours 30 minutes past kConfigTimeBase,
        // with seconds 0.
        for (char c : *v)
            if (!IsBlank(c)) compact += c;
        int32_t n[3] = {0, 0, 0};
        ScanInts(compact, ':', n, 3);
        value = kConfigTimeBase + std::chrono::hours{n[0]} + std::chrono::minutes{n[1]} + std::chrono::seconds{n[2]};
    }
}
