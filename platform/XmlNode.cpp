/*
 * Wraps libxml2 nodes as XmlNode handles that share ownership of their document, maps libxml2's
 * node types onto XmlNodeKind and reads names, attributes and content straight from the tree.
 * Navigation returns new handles carrying the same document pointer, and a null node wherever
 * there is nothing to go to.
 */
#include "XmlNode.h"

#include <libxml/tree.h>

#include <cstring>

// Only ASCII A to Z are folded; every other byte, UTF-8 ones included, must match exactly.
bool EqualsNoCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
        if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

XmlNode::XmlNode(std::shared_ptr<_xmlDoc> doc, _xmlNode* node) : m_doc(std::move(doc)), m_node(node) {}

XmlNodeKind XmlNode::Kind() const
{
    if (!m_node) return XmlNodeKind::None;
    switch (m_node->type) {
    case XML_ELEMENT_NODE: return XmlNodeKind::Element;
    case XML_TEXT_NODE: return XmlNodeKind::Text;
    case XML_CDATA_SECTION_NODE: return XmlNodeKind::CData;
    case XML_COMMENT_NODE: return XmlNodeKind::Comment;
    case XML_PI_NODE: return XmlNodeKind::ProcessingInstruction;
    case XML_ENTITY_REF_NODE: return XmlNodeKind::EntityReference;
    default: return XmlNodeKind::Other;
    }
}

static std::string_view NameOf(const xmlNode* node)
{
    // Only elements and processing instructions have a name here; every other node type gives an
    // empty one.
    if (!node || !node->name || (node->type != XML_ELEMENT_NODE && node->type != XML_PI_NODE)) return {};
    return reinterpret_cast<const char*>(node->name);
}

std::string XmlNode::Name() const { return std::string(NameOf(m_node)); }

bool XmlNode::NameIs(std::string_view name) const { return m_node && EqualsNoCase(NameOf(m_node), name); }

std::optional<std::string> XmlNode::Attribute(std::string_view name) const
{
    if (!m_node || m_node->type != XML_ELEMENT_NODE) return std::nullopt;
    for (xmlAttr* a = m_node->properties; a; a = a->next) {
        // Attributes with a namespace are skipped, so only an unprefixed attribute can match.
        if (a->ns || !a->name || std::string_view(reinterpret_cast<const char*>(a->name)) != name) continue;
        std::string value;
        // The value is rebuilt from the attribute's child nodes: text pieces as they are and each
        // entity reference as "&name;", so the value a&x;b comes back exactly as written.
        for (xmlNode* c = a->children; c; c = c->next) {
            if (c->type == XML_ENTITY_REF_NODE) {
                value += '&';
                if (c->name) value += reinterpret_cast<const char*>(c->name);
                value += ';';
            } else if (c->content) {
                value += reinterpret_cast<const char*>(c->content);
            }
        }
        return value;
    }
    return std::nullopt;
}

std::string XmlNode::Content() const
{
    // Elements and entity references give empty content here, even when libxml2 holds text for
    // them.
    if (!m_node || m_node->type == XML_ELEMENT_NODE || m_node->type == XML_ENTITY_REF_NODE || !m_node->content)
        return {};
    return reinterpret_cast<const char*>(m_node->content);
}

XmlNode XmlNode::FirstChild() const
{
    // Navigation does not descend into entity references, in line with Attribute, which leaves
    // them unexpanded.
    if (!m_node || m_node->type == XML_ENTITY_REF_NODE) return {};
    return m_node->children ? XmlNode(m_doc, m_node->children) : XmlNode();
}

XmlNode XmlNode::NextSibling() const { return m_node && m_node->next ? XmlNode(m_doc, m_node->next) : XmlNode(); }
