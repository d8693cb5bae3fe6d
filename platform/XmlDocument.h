#pragma once
#include "XmlNode.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

// A DOM document over libxml2. Parsing never reaches the network, never loads a DTD, never
// substitutes entities and keeps libxml2's nesting limit; the parser's complaints go into the
// result instead of stderr.
class XmlDocument {
public:
    // Code of a text that is not well-formed (the "parsed, but not loaded" result).
    static constexpr int kNotLoaded = 1;

    struct Result {
        bool ok = false;
        int code = 0;         // 0, kNotLoaded or the errno of a file that cannot be read
        std::string message;  // the parser's first complaint, or the file error
    };

    XmlDocument();
    ~XmlDocument();
    XmlDocument(const XmlDocument&) = delete;
    XmlDocument& operator=(const XmlDocument&) = delete;

    enum class AppendResult { Appended, NoDocument, NotCreated, NotAppended };

    // False when the library could not create the document (out of memory).
    bool IsCreated() const { return m_doc != nullptr; }
    // Appends a processing instruction at the top level; says which step failed.
    AppendResult AppendProcessingInstruction(const std::string& target, const std::string& data);
    // Replaces the content with a UTF-8 text; a declared encoding is ignored.
    Result LoadText(std::string_view utf8);
    // Files above this are refused before a byte is read: a dispatcher console of 20,000 lifts
    // is about 9 MB, and a parse costs several times the file's size in memory.
    static constexpr int64_t kMaxFileBytes = int64_t(64) << 20;
    // Replaces the content with a file, decoded by its own declaration. A file that is not a
    // regular one (code EINVAL) or is larger than maxBytes (code EFBIG) is not read.
    Result LoadFile(const std::string& path, int64_t maxBytes = kMaxFileBytes);

    // First top-level node (declaration excluded), or a null node.
    XmlNode FirstChild() const;

private:
    Result Parse(std::string_view bytes, const char* encoding);
    std::shared_ptr<_xmlDoc> m_doc;
};
