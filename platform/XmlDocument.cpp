#include "XmlDocument.h"

#include <libxml/parser.h>
#include <libxml/xmlerror.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>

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

// Network access, DTD loading, entity substitution and the huge-document mode stay off.
constexpr int kParseOptions = XML_PARSE_NONET;
}  // namespace

XmlDocument::XmlDocument()
{
    InitOnce();
    m_doc = Own(xmlNewDoc(BAD_CAST "1.0"));
}

XmlDocument::~XmlDocument() = default;

bool XmlDocument::AppendProcessingInstruction(const std::string& target, const std::string& data)
{
    if (!m_doc) return false;
    xmlNodePtr pi = xmlNewDocPI(m_doc.get(), BAD_CAST target.c_str(), BAD_CAST data.c_str());
    if (!pi) return false;
    if (!xmlAddChild(reinterpret_cast<xmlNodePtr>(m_doc.get()), pi)) {
        xmlFreeNode(pi);
        return false;
    }
    return true;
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
    if (bytes.size() > static_cast<size_t>(INT32_MAX)) {
        xmlFreeParserCtxt(ctxt);
        r.code = kNotLoaded;
        r.message = "document too large";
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

XmlDocument::Result XmlDocument::LoadFile(const std::string& path)
{
    // Read here, not by libxml2: the path stays a plain local path, and a missing file
    // reports its errno.
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        Result r;
        r.code = errno ? errno : ENOENT;
        r.message = std::strerror(r.code);
        return r;
    }
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) {
        Result r;
        r.code = EIO;
        r.message = std::strerror(EIO);
        return r;
    }
    return Parse(bytes, nullptr);
}

XmlNode XmlDocument::FirstChild() const
{
    if (!m_doc || !m_doc->children) return {};
    return XmlNode(m_doc, m_doc->children);
}
