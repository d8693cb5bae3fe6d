/*
 * Renders the scenario's geography document under a windows-1251 declaration, converts its text to
 * that code page, and writes it to Halvex/Halvex.Xml in the run directory's parent.
 * WriteConsoleFile returns an empty string on success, else a message naming the failing path.
 */
#include "ConsoleFile.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iconv.h>
#include <sys/stat.h>

namespace {
// UTF-8 to windows-1251; what the code page lacks becomes '?'.
std::string ToCp1251(const std::string& utf8)
{
    iconv_t cd = ::iconv_open("WINDOWS-1251//TRANSLIT", "UTF-8");
    // If the converter cannot be opened, the text stays UTF-8.
    if (cd == reinterpret_cast<iconv_t>(-1)) return utf8;
    std::string out;
    char* in = const_cast<char*>(utf8.data());
    size_t inLeft = utf8.size();
    char buf[4096];
    while (inLeft > 0) {
        char* to = buf;
        size_t toLeft = sizeof buf;
        const size_t r = ::iconv(cd, &in, &inLeft, &to, &toLeft);
        out.append(buf, static_cast<size_t>(to - buf));
        // E2BIG only means the buffer is full: its contents were appended, so the loop continues
        // where it stopped.
        if (r != static_cast<size_t>(-1) || errno == E2BIG) continue;
        // A byte that is no character, or an unfinished one at the end.
        out += '?';
        // Skips one input byte and goes on.
        ++in;
        --inLeft;
    }
    ::iconv_close(cd);
    return out;
}
}  // namespace

std::string ConsoleFileText(const Scenario& scenario)
{
    return ToCp1251(scenario.GeographyXml("<?xml version=\"1.0\" encoding=\"windows-1251\"?>"));
}

// runDir "/tmp/run1" gives "/tmp/run1/../Halvex/Halvex.Xml".
std::string ConsoleFilePath(const std::string& runDir) { return runDir + "/../Halvex/Halvex.Xml"; }

std::string WriteConsoleFile(const Scenario& scenario, const std::string& runDir)
{
    const std::string folder = runDir + "/../Halvex";
    // A folder that already exists is fine.
    if (::mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST) return folder + ": " + std::strerror(errno);
    const std::string path = ConsoleFilePath(runDir);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << ConsoleFileText(scenario);
    out.close();
    // Checked after close so that an error while flushing is reported too.
    if (!out) return path + ": cannot write";
    return {};
}
