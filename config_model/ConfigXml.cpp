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

void SendLoadMessage(CNodeB* from, const std::string& text)
{
    if (auto* root = dynamic_cast<CRootB*>(GetRoot(from))) root->OnMessage(text, 0);
}

void RequireElement(const XmlNode& node, const char* tag)
{
    if (!node.IsElement()) throw ErrorXML(41079, 0, tag);
}

XmlNode FindTopElement(const XmlDocument& doc, std::string_view tag)
{
    for (XmlNode n = doc.FirstChild(); n; n = n.NextSibling())
        if (n.IsElement() && n.NameIs(tag)) return n;
    return {};
}
