#include "XmlMemoryCount.h"

#include "XmlDocument.h"

#include <libxml/xmlmemory.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_map>

namespace {
std::mutex g_lock;
std::unordered_map<void*, size_t>* g_blocks = nullptr;  // while installed
size_t g_held = 0;

void Track(void* p, size_t n)
{
    if (!p) return;
    std::lock_guard<std::mutex> hold(g_lock);
    if (!g_blocks) return;
    (*g_blocks)[p] = n;
    g_held += n;
}

// The size counted for the block, 0 when it was not counted.
size_t Untrack(void* p)
{
    std::lock_guard<std::mutex> hold(g_lock);
    if (!g_blocks) return 0;
    auto it = g_blocks->find(p);
    if (it == g_blocks->end()) return 0;
    const size_t n = it->second;
    g_held -= n;
    g_blocks->erase(it);
    return n;
}

void* Malloc(size_t n)
{
    void* p = std::malloc(n);
    Track(p, n);
    return p;
}

void* Realloc(void* old, size_t n)
{
    // Uncounted before the old address can be reused by another thread.
    const size_t had = old ? Untrack(old) : 0;
    void* p = std::realloc(old, n);
    if (!p) {
        if (had) Track(old, had);
        return nullptr;
    }
    Track(p, n);
    return p;
}

void Free(void* p)
{
    if (p) Untrack(p);
    std::free(p);
}

char* Strdup(const char* s)
{
    const size_t n = std::strlen(s) + 1;
    auto* p = static_cast<char*>(Malloc(n));
    if (p) std::memcpy(p, s, n);
    return p;
}

xmlFreeFunc g_free;
xmlMallocFunc g_malloc;
xmlReallocFunc g_realloc;
xmlStrdupFunc g_strdup;
}  // namespace

XmlMemoryCount::XmlMemoryCount()
{
    // The library's own start-up allocations are made before counting begins.
    XmlDocument().LoadText("<a/>");
    std::lock_guard<std::mutex> hold(g_lock);
    g_blocks = new std::unordered_map<void*, size_t>;
    g_held = 0;
    xmlMemGet(&g_free, &g_malloc, &g_realloc, &g_strdup);
    xmlMemSetup(Free, Malloc, Realloc, Strdup);
}

XmlMemoryCount::~XmlMemoryCount()
{
    std::lock_guard<std::mutex> hold(g_lock);
    // Blocks still counted were made by std::malloc, which the restored functions free too.
    xmlMemSetup(g_free, g_malloc, g_realloc, g_strdup);
    delete g_blocks;
    g_blocks = nullptr;
}

size_t XmlMemoryCount::Held() const
{
    std::lock_guard<std::mutex> hold(g_lock);
    return g_held;
}

size_t XmlMemoryCount::EmptyDocument() const
{
    const size_t before = [] {
        std::lock_guard<std::mutex> hold(g_lock);
        return g_held;
    }();
    XmlDocument doc;
    std::lock_guard<std::mutex> hold(g_lock);
    return g_held - before;
}
