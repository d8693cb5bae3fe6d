// Creating the documents of the roots: each failing step of the XML library gives its own text.
#include "ErrorXML.h"
#include "NetFixture.h"
#include "RootP.h"
#include "StringTable.h"

#include <gtest/gtest.h>
#include <libxml/tree.h>
#include <libxml/xmlmemory.h>

#include <cstdlib>
#include <cstring>
#include <optional>

namespace {
// Makes the XML library's allocations of one size fail while it is installed: a document
// record or a node record, so the document or the declaration cannot be created.
class FailingXmlAllocations {
public:
    explicit FailingXmlAllocations(size_t size)
    {
        s_size = size;
        xmlMemGet(&m_free, &m_malloc, &m_realloc, &m_strdup);
        xmlMemSetup(std::free, Malloc, std::realloc, Strdup);
    }
    ~FailingXmlAllocations() { xmlMemSetup(m_free, m_malloc, m_realloc, m_strdup); }

private:
    static void* Malloc(size_t n) { return n == s_size ? nullptr : std::malloc(n); }
    static char* Strdup(const char* s) { return ::strdup(s); }
    static inline size_t s_size = 0;
    xmlFreeFunc m_free;
    xmlMallocFunc m_malloc;
    xmlReallocFunc m_realloc;
    xmlStrdupFunc m_strdup;
};

// A profile root that records what reaches its error hook.
struct RecordingRoot : CRootP {
    RecordingRoot() : CRootP(nullptr) {}
    void OnError(const std::string& text, int32_t code, int32_t flag) override { errors.push_back({text, code, flag}); }
    struct Error {
        std::string text;
        int32_t code;
        int32_t flag;
    };
    std::vector<Error> errors;
};

std::optional<ErrorXML> CreateDisp(RecordingDisp& disp)
{
    try {
        disp.XMLCreate();
    } catch (const ErrorXML& e) {
        return e;
    }
    return std::nullopt;
}
}  // namespace

TEST(XmlCreate, EachFailingStepHasItsOwnText)
{
    struct Case {
        const char* what;
        size_t failingSize;
        int consoleId;
        const char* networkText;
    } cases[] = {
        {"document", sizeof(xmlDoc), 41080, "Error create XML parsers"},
        {"declaration", sizeof(xmlNode), 41082, "createProcessingInstruction"},
    };
    ASSERT_NE(sizeof(xmlDoc), sizeof(xmlNode));
    for (const auto& c : cases) {
        RecordingRoot root;
        RecordingDisp disp;
        std::optional<ErrorXML> dispError;
        bool created;
        {
            FailingXmlAllocations failing(c.failingSize);
            created = root.XMLCreate();
            dispError = CreateDisp(disp);
        }
        EXPECT_FALSE(created) << c.what;
        EXPECT_EQ(root.m_XMLDOM, nullptr) << c.what;
        ASSERT_EQ(root.errors.size(), 1u) << c.what;
        EXPECT_EQ(root.errors[0].text, *StringTable::Find(c.consoleId)) << c.what;
        EXPECT_EQ(root.errors[0].flag, 1) << c.what;
        ASSERT_TRUE(dispError) << c.what;
        EXPECT_EQ(dispError->m_strText, c.networkText) << c.what;

        // Once the library has memory again, both create their documents.
        EXPECT_TRUE(root.XMLCreate()) << c.what;
        EXPECT_FALSE(CreateDisp(disp)) << c.what;
        disp.XMLLoadString("<Disp><Pult Number=\"2\"/></Disp>");
        EXPECT_EQ(disp.m_PultTab.Count(), 1u) << c.what;
    }
}
