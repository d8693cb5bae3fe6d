#pragma once
#include <optional>
#include <string>

struct StringEntry {
    int id;
    const char* text;  // UTF-8
};

// The program's string table, compiled in from resources/*.tsv; immutable.
class StringTable {
public:
    static std::optional<std::string> Find(int id);
    // Text of id, or "S<id>" when the table lacks it (configuration layer lookups).
    static std::string TextOrS(int id);
    // Text of id, or "String<id>" when the table lacks it; id 0 is an empty text.
    static std::string TextOrString(int id);
};
