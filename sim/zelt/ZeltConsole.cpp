// zelt-console: writes the dispatcher console's file for a scenario, where a program started
// in RUN_DIR looks for it (RUN_DIR/../Halvex/Halvex.Xml).
// Usage: zelt-console SCENARIO RUN_DIR   (SCENARIO "-" reads stdin)
#include "ConsoleFile.h"

#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: zelt-console SCENARIO RUN_DIR\n");
        return 2;
    }
    const std::string source = argv[1];
    std::ostringstream text;
    if (source == "-") {
        text << std::cin.rdbuf();
    } else {
        std::ifstream in(source, std::ios::binary);
        if (!in) {
            std::fprintf(stderr, "zelt-console: cannot read %s\n", source.c_str());
            return 2;
        }
        text << in.rdbuf();
    }
    Scenario s;
    std::string error;
    if (!Scenario::Parse(text.str(), s, error)) {
        std::fprintf(stderr, "zelt-console: %s: %s\n", source.c_str(), error.c_str());
        return 2;
    }
    error = WriteConsoleFile(s, argv[2]);
    if (!error.empty()) {
        std::fprintf(stderr, "zelt-console: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
