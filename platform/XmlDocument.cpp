#include "XmlDocument.h"

#include "Paths.h"

#include <libxml/parser.h>
#include <libxml/xmlerror.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <unistd.h>

namespace {
std::shared_ptr<_xmlDoc> Own(xmlDocPtr doc) { return std::shared_ptr<_xmlDoc>(doc, [](xmlDocPtr d) { xmlFreeDoc(d); }); }

void InitOnce()
{
    static std::once_flag once;
    std::call_once(once, [] { xmlInitParser(); });
}

void CaptureError(void* userData, xmlErrorPtr error)
{
    auto* ctxt = static_cast<xmlParserCtxtPtr>(userData);
    auto* first = static_cast<std::string*>(ctxt ? ctxt->_private : nullptr);
    if (!first || !first->empty() || !error || !error->message) return;
    *first = error->message;
    while (!first->empty() && (first->back() == '\n' || first->back() == '\r')) first->pop_back();
    if (error->line > 0) *first += " (line " + std::to_string(error->line) + ")";
}

void IgnoreGeneric(void*, const char*, ...) {}

// Width of the document's code units, from its first bytes as the parser detects them.
size_t UnitWidth(std::string_view b)
{
    auto starts = [&](std::string_view p) { return b.substr(0, p.size()) == p; };
    using namespace std::string_view_literals;
    if (starts("\0\0\0<"sv) || starts("<\0\0\0"sv) || starts("\0\0\xFE\xFF"sv) || starts("\xFF\xFE\0\0"sv)) return 4;
    if (starts("\xFE\xFF"sv) || starts("\xFF\xFE"sv) || starts("\0<\0?"sv) || starts("<\0?\0"sv)) return 2;
    return 1;
}

// The parser takes a NUL character for the end of its input and would accept a document
// cut there; XML allows no NUL in any encoding.
bool HasNulCharacter(std::string_view b)
{
    const size_t w = UnitWidth(b);
    if (w == 1) return b.find('\0') != std::string_view::npos;
    for (size_t i = 0; i + w <= b.size(); i += w)
        if (b.substr(i, w).find_first_not_of('\0') == std::string_view::npos) return true;
    return false;
}

// Network access, DTD loading, entity substitution and the huge-document mode stay off.
constexpr int kParseOptions = XML_PARSE_NONET;
}  // namespace

XmlDocument::XmlDocument()
{
    InitOnce();
    m_doc = Own(xmlNewDoc(BAD_CAST "1.0"));
}

XmlDocument::~XmlDocument() = default;

XmlDocument::AppendResult XmlDocument::AppendProcessingInstruction(const std::string& target, const std::string& data)
{
    if (!m_doc) return AppendResult::NoDocument;
    xmlNodePtr pi = xmlNewDocPI(m_doc.get(), BAD_CAST target.c_str(), BAD_CAST data.c_str());
    if (!pi) return AppendResult::NotCreated;
    if (!xmlAddChild(reinterpret_cast<xmlNodePtr>(m_doc.get()), pi)) {
        xmlFreeNode(pi);
        return AppendResult::NotAppended;
    }
    return AppendResult::Appended;
}

XmlDocument::Result XmlDocument::Parse(std::string_view bytes, const char* encoding)
{
    InitOnce();
    Result r;
    xmlParserCtxtPtr ctxt = xmlNewParserCtxt();
    if (!ctxt) {
        r.code = ENOMEM;
        r.message = "no parser";
        return r;
    }
    // Messages go to this context's handler, never to the process-wide stderr printer.
    xmlSetGenericErrorFunc(nullptr, IgnoreGeneric);
    ctxt->_private = &r.message;
    ctxt->sax->serror = CaptureError;
    ctxt->sax->initialized = XML_SAX2_MAGIC;
    int options = kParseOptions | (encoding ? XML_PARSE_IGNORE_ENC : 0);
    if (bytes.size() > static_cast<size_t>(INT32_MAX) || HasNulCharacter(bytes)) {
        xmlFreeParserCtxt(ctxt);
        m_doc = Own(xmlNewDoc(BAD_CAST "1.0"));
        r.code = kNotLoaded;
        r.message = bytes.size() > static_cast<size_t>(INT32_MAX) ? "document too large" : "NUL character in the document";
        return r;
    }
    xmlDocPtr doc = xmlCtxtReadMemory(ctxt, bytes.data(), static_cast<int>(bytes.size()), nullptr, encoding, options);
    bool wellFormed = ctxt->wellFormed != 0;
    xmlFreeParserCtxt(ctxt);
    if (!doc || !wellFormed) {
        if (doc) xmlFreeDoc(doc);
        m_doc = Own(xmlNewDoc(BAD_CAST "1.0"));
        r.code = kNotLoaded;
        if (r.message.empty()) r.message = "not well-formed";
        return r;
    }
    m_doc = Own(doc);
    r.ok = true;
    r.message.clear();
    return r;
}

XmlDocument::Result XmlDocument::LoadText(std::string_view utf8) { return Parse(utf8, "UTF-8"); }

XmlDocument::Result XmlDocument::LoadFile(const std::string& path, int64_t maxBytes)
{
    auto failed = [](int code) {
        Result r;
        r.code = code;
        r.message = std::strerror(code);
        return r;
    };
    // Read here, not by libxml2: the path stays a plain local path, a missing file reports its
    // errno, and the size is known before anything is read.
    int64_t size = 0;
    const int fd = OpenRegularFile(path, size);
    if (fd < 0) return failed(errno ? errno : ENOENT);
    int code = size > maxBytes ? EFBIG : 0;
    std::string bytes;
    if (code == 0) {
        bytes.resize(static_cast<size_t>(size));
        size_t have = 0;
        // A file that grows meanwhile is read as far as its size when it was opened.
        while (have < bytes.size()) {
            const ssize_t n = ::read(fd, bytes.data() + have, bytes.size() - have);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) code = EIO;
            if (n <= 0) break;
            have += static_cast<size_t>(n);
        }
        bytes.resize(have);
    }
    ::close(fd);
    if (code != 0) return failed(code);
    return Parse(bytes, nullptr);
}

XmlNode XmlDocument::FirstChild() const
{
    if (!m_doc || !m_doc->children) return {};
    return XmlNode(m_doc, m_doc->children);
}
