#pragma once
#include "ConfigValues.h"
#include "Guid.h"
#include "NumberText.h"
#include "SparseText.h"
#include "XmlNode.h"

#include <cstdint>
#include <string>

// Reads the attributes of one element by the conventions of the configuration documents: an
// absent attribute leaves the field as it is; integers that do not convert throw ErrorXML
// naming the attribute and the element, with the conversion's code; the other kinds never fail.
class XmlAttrReader {
public:
    // `readAction` replaces the action text of the reading error (the network document's own
    // English texts); null means string 41077.
    XmlAttrReader(const XmlNode& element, const char* tag, const char* readAction = nullptr)
        : m_element(element), m_tag(tag), m_readAction(readAction)
    {
    }

    void Int(const char* attr, int32_t& value) const;
    void UInt(const char* attr, uint32_t& value) const;
    void Flag(const char* attr, bool& value) const;
    // Trimmed of leading and trailing white space unless `trim` is false.
    void Text(const char* attr, std::string& value, bool trim = true) const;
    void Text(const char* attr, SparseText& value) const;
    void GuidValue(const char* attr, Guid& value) const;
    // "%d,%d"; components that do not parse become 0.
    void Pair(const char* attr, int32_t& a, int32_t& b) const;
    void Rect(const char* attr, ConfigRect& value) const;
    // "%d,%d,%d" as red, green, blue.
    void Colour(const char* attr, uint32_t& value) const;
    // White space removed, then "%d:%d:%d".
    void TimeOfDay(const char* attr, ConfigTime& value) const;

    [[noreturn]] void Fail(const char* attr, int32_t code) const;

private:
    const XmlNode& m_element;
    const char* m_tag;
    const char* m_readAction;
};

// Reads up to `count` integers separated by `sep` as sscanf("%d<sep>%d...") would: stops at
// the first that does not parse, leaving it and the rest unchanged. Returns how many it read.
int ScanInts(std::string_view text, char sep, int32_t* out, int count);
