#pragma once
#include <memory>
#include <optional>
#include <string>
#include <string_view>

struct _xmlDoc;
struct _xmlNode;

enum class XmlNodeKind { None, Element, Text, CData, Comment, ProcessingInstruction, EntityReference, Other };

// A handle on one node of a parsed document. It keeps its document alive, so a node taken
// from a document stays valid after the document object is gone or reloaded.
class XmlNode {
public:
    XmlNode() = default;
    XmlNode(std::shared_ptr<_xmlDoc> doc, _xmlNode* node);

    explicit operator bool() const { return m_node != nullptr; }
    XmlNodeKind Kind() const;
    bool IsElement() const { return Kind() == XmlNodeKind::Element; }
    // Tag of an element, target of a processing instruction; empty otherwise.
    std::string Name() const;
    // Compares the name ignoring ASCII letter case.
    bool NameIs(std::string_view name) const;
    // The attribute's value; nullopt when the element has no such attribute (names are
    // compared exactly). Entity references in the value are kept as written ("&name;"),
    // never expanded.
    std::optional<std::string> Attribute(std::string_view name) const;
    // Text content of a text, comment or processing-instruction node.
    std::string Content() const;

    XmlNode FirstChild() const;
    XmlNode NextSibling() const;

private:
    std::shared_ptr<_xmlDoc> m_doc;
    _xmlNode* m_node = nullptr;
};

// ASCII case-blind comparison, as tags are compared.
bool EqualsNoCase(std::string_view a, std::string_view b);
