#pragma once
#include <cstddef>

// While installed, counts the bytes the XML library allocated and has not freed yet, so that
// a test can tell whether a parsed document still lives. Install it before the parse it
// watches and while no other thread uses the library; blocks from before it are not counted.
class XmlMemoryCount {
public:
    XmlMemoryCount();
    ~XmlMemoryCount();
    XmlMemoryCount(const XmlMemoryCount&) = delete;
    XmlMemoryCount& operator=(const XmlMemoryCount&) = delete;

    size_t Held() const;
    // What one new empty document holds.
    size_t EmptyDocument() const;
};
