#pragma once
#include "NodeTreeB.h"
#include "XmlNode.h"

#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

class ErrorXML;
class XmlDocument;

// Helpers shared by the loaders of the configuration documents.

// String-table text of the id (at most 1023 characters), or "S<id>".
std::string GetResString(int id);
// Follows the parents up to the node that has none.
CNodeB* GetRoot(CNodeB* node);
// First child whose name equals the text exactly, or null.
CNodeTreeB* FindChildByName(const std::vector<std::unique_ptr<CNodeTreeB>>& children, const std::string& name);
// Hands a message that does not stop the load to the hook of the node's root.
void SendLoadMessage(CNodeB* from, const std::string& text);
// The names of a parent's children while it loads them: a repeated name is found without a
// walk over the earlier siblings. Holds views of the children's names, which stay put.
class ChildNames {
public:
    explicit ChildNames(const CNodeTreeB& parent);
    // False when an earlier child has the child's name. The child must outlive the set.
    bool Add(const CNodeB& child) { return m_names.insert(child.m_strName).second; }

private:
    std::unordered_set<std::string_view> m_names;
};
// Appends a loaded child; when an earlier child has the same name, the root hears
// `message(child)` first. A duplicate is kept.
template <class MessageFn>
void AttachNamedChild(CNodeTreeB& parent, ChildNames& names, std::unique_ptr<CNodeTreeB> child, MessageFn&& message)
{
    if (!names.Add(*child)) SendLoadMessage(&parent, message(*child));
    parent.m_vChild.push_back(std::move(child));
}

// Throws ErrorXML "<41079> элемента <tag>" when the node is not an element.
void RequireElement(const XmlNode& node, const char* tag);
// Calls fn for each child element in document order; other nodes are skipped.
template <class Fn>
void ForEachChildElement(const XmlNode& parent, Fn&& fn)
{
    for (XmlNode c = parent.FirstChild(); c; c = c.NextSibling())
        if (c.IsElement()) fn(c);
}
// The three steps of creating a configuration document, each with its own failure text.
enum class XmlCreateStep { Document, Instruction, Append };
// A new document with the declaration `version="1.0" encoding="windows-1251"`; throws
// `failure(step)` for the step that failed.
std::shared_ptr<XmlDocument> NewDeclaredDocument(ErrorXML (*failure)(XmlCreateStep));
// The first top-level element with the tag (letter case ignored), or a null node.
XmlNode FindTopElement(const XmlDocument& doc, std::string_view tag);
// A new empty document in place of one whose tree has been read, or null when even that
// cannot be made (the next load then fails as without XMLCreate).
std::shared_ptr<XmlDocument> NewEmptyDocument() noexcept;
// Lets go of a root's parsed document when the load ends, however it ends: the trees keep
// plain values only, so nothing reads the document afterwards. The handle gets an empty
// document, so a later load needs no new XMLCreate; other handles on the parse keep it.
template <class Handle>
class ReleaseAfterLoad {
public:
    explicit ReleaseAfterLoad(Handle& document) : m_document(document) {}
    ~ReleaseAfterLoad() { m_document = NewEmptyDocument(); }
    ReleaseAfterLoad(const ReleaseAfterLoad&) = delete;
    ReleaseAfterLoad& operator=(const ReleaseAfterLoad&) = delete;

private:
    Handle& m_document;
};
