/*
 * Implements the helpers the configuration loaders share: string-table text, walking to a node's
 * root, finding a child by name, passing non-fatal load messages to the root, and making
 * documents. NewDeclaredDocument turns each failing creation step into the ErrorXML that the
 * caller's factory builds. NewEmptyDocument returns null instead of throwing, which lets
 * ReleaseAfterLoad's destructor call it.
 */
#include "ConfigXml.h"

#include "ErrorXML.h"
#include "NodeTreeB.h"
#include "RootB.h"
#include "StringTable.h"
#include "XmlDocument.h"

std::string GetResString(int id) { return TruncateChars(StringTable::TextOrS(id), 1023); }

CNodeB* GetRoot(CNodeB* node)
{
    while (node && node->m_pParent) node = node->m_pParent;
    return node;
}

CNodeTreeB* FindChildByName(const std::vector<std::unique_ptr<CNodeTreeB>>& children, const std::string& name)
{
    for (const auto& c : children)
        if (c->m_strName == name) return c.get();
    return nullptr;
}

ChildNames::ChildNames(const CNodeTreeB& parent)
{
    m_names.reserve(parent.m_vChild.size());
    for (const auto& c : parent.m_vChild) m_names.insert(c->m_strName);
}

void SendLoadMessage(CNodeB* from, const std::string& text)
{
    // When the topmost node is not a CRootB, or from is null, the cast yields null and the message
    // is dropped.
    if (auto* root = dynamic_cast<CRootB*>(GetRoot(from))) root->OnMessage(text, 0);
}

void RequireElement(const XmlNode& node, const char* tag)
{
    if (!node.IsElement()) throw ErrorXML(41079, 0, tag);
}

std::shared_ptr<XmlDocument> NewDeclaredDocument(ErrorXML (*failure)(XmlCreateStep))
{
    std::shared_ptr<XmlDocument> doc;
    // A bad_alloc from the allocation is reported as the Document step, like a document that
    // reports itself not created.
    try {
        doc = std::make_shared<XmlDocument>();
    } catch (const std::bad_alloc&) {
        throw failure(XmlCreateStep::Document);
    }
    if (!doc->IsCreated()) throw failure(XmlCreateStep::Document);
    switch (doc->AppendProcessingInstruction("xml", "version=\"1.0\" encoding=\"windows-1251\"")) {
    case XmlDocument::AppendResult::Appended: return doc;
    case XmlDocument::AppendResult::NoDocument: throw failure(XmlCreateStep::Document);
    case XmlDocument::AppendResult::NotCreated: throw failure(XmlCreateStep::Instruction);
    // NotAppended leaves the switch and reaches the Append failure below, so only Appended returns
    // a document.
    case XmlDocument::AppendResult::NotAppended: break;
    }
    throw failure(XmlCreateStep::Append);
}

std::shared_ptr<XmlDocument> NewEmptyDocument() noexcept
{
    try {
        return std::make_shared<XmlDocument>();
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

XmlNode FindTopElement(const XmlDocument& doc, std::string_view tag)
{
    for (XmlNode n = doc.FirstChild(); n; n = n.NextSibling())
        if (n.IsElement() && n.NameIs(tag)) return n;
    return {};
}
