/*
 * Looks up texts in a compiled-in array of id/text pairs by binary search, with two fallbacks that
 * name a missing id.
 */
#include "StringTable.h"

#include <algorithm>

extern const StringEntry kStringEntries[];
extern const unsigned kStringCount;

std::optional<std::string> StringTable::Find(int id)
{
    const StringEntry* end = kStringEntries + kStringCount;
    // lower_bound needs kStringEntries sorted by ascending id; it gives the first entry not below
    // the key, so the id is compared next.
    const StringEntry* it = std::lower_bound(kStringEntries, end, id,
                                             [](const StringEntry& e, int v) { return e.id < v; });
    if (it == end || it->id != id) return std::nullopt;
    return std::string(it->text);
}

std::string StringTable::TextOrS(int id)
{
    if (auto s = Find(id)) return *s;
    return "S" + std::to_string(id);
}

std::string StringTable::TextOrString(int id)
{
    if (id == 0) return {};
    if (auto s = Find(id)) return *s;
    return "String" + std::to_string(id);
}
