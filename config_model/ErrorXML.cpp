/*
 * Builds error texts. Action texts come from the string table, cut to 255 characters. The tag and
 * attribute forms fill a string-table template, falling back to a built-in English one when the
 * template id is missing.
 */
#include "ErrorXML.h"

#include "StringTable.h"
#include "Text.h"

std::string TruncateChars(const std::string& utf8, size_t maxChars)
{
    size_t chars = 0;
    for (size_t i = 0; i < utf8.size(); ++i) {
        // Only bytes that are not UTF-8 continuation bytes are counted, so the cut falls before
        // the next character: with maxChars 2, "aéb" cuts before "b" and gives "aé".
        if ((static_cast<unsigned char>(utf8[i]) & 0xC0) != 0x80 && chars++ == maxChars) return utf8.substr(0, i);
    }
    return utf8;
}

std::string ErrorXML::ActionText(int actionId) { return TruncateChars(StringTable::TextOrS(actionId), 255); }

static std::string ElementTemplate()
{
    return StringTable::Find(41074).value_or("%s elements %s");
}

static std::string AttributeTemplate()
{
    return StringTable::Find(41075).value_or("%s parameters %s elements %s");
}

ErrorXML::ErrorXML(std::string text, int32_t code) : m_strText(std::move(text)), m_nCode(code) {}

ErrorXML::ErrorXML(int actionId, int32_t code) : m_strText(ActionText(actionId)), m_nCode(code) {}

ErrorXML::ErrorXML(int actionId, int32_t code, const std::string& tag)
    : ErrorXML(ActionText(actionId), code, tag)
{
}

ErrorXML::ErrorXML(int actionId, int32_t code, const std::string& tag, const std::string& attribute)
    : ErrorXML(ActionText(actionId), code, tag, attribute)
{
}

ErrorXML::ErrorXML(const std::string& action, int32_t code, const std::string& tag)
    : m_strText(FillText(ElementTemplate(), {action, tag})), m_nCode(code)
{
}

// The attribute template takes action, attribute and tag in that order, which differs from the
// constructor's parameter order.
ErrorXML::ErrorXML(const std::string& action, int32_t code, const std::string& tag, const std::string& attribute)
    : m_strText(FillText(AttributeTemplate(), {action, attribute, tag})), m_nCode(code)
{
}
