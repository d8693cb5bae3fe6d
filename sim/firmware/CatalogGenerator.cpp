// Writes a firmware catalogue from an entry table and the image files, with each entry's
// fileHash and fileSize taken from its file.
//
//   kavrex_fwcatalog --table FILE --images DIR --base URL --out FILE [--hash IMAGE=HEX]...
//
// Table: one entry a line, tab-separated: deviceClass, devicePlatform, deviceType,
// deviceLocalization, deviceProcessor, version, image file name, then optionally date,
// description and note. Blank lines and lines starting with '#' are skipped.
// An entry's url is URL + "/" + the image file name. --hash declares HEX as the fileHash of
// that image's entries in place of its own: a catalogue that the image does not match.
#include "Md5Digest.h"

#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {
std::vector<std::string> SplitTabs(const std::string& line)
{
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(line);
    while (std::getline(in, part, '\t')) parts.push_back(part);
    return parts;
}

std::string Escape(const std::string& s)
{
    std::string out;
    for (char c : s) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default: out += c;
        }
    }
    return out;
}

bool HashFile(const std::string& path, std::string& hash, long long& size)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream s;
    s << in.rdbuf();
    const std::string bytes = s.str();
    Md5Digest md5;
    std::vector<uint8_t> digest;
    if (!md5.Init() || !md5.Update(bytes.data(), bytes.size()) || !md5.Final(digest)) return false;
    hash = Md5Digest::Hex(digest);
    size = static_cast<long long>(bytes.size());
    return true;
}
}  // namespace

int main(int argc, char** argv)
{
    std::string table, images, base, out;
    std::map<std::string, std::string> declared;  // image file name -> the hash to declare
    bool usage = false;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string a = argv[i], v = argv[i + 1];
        if (a == "--table") table = v;
        else if (a == "--images") images = v;
        else if (a == "--base") base = v;
        else if (a == "--out") out = v;
        else if (const auto eq = v.find('='); a == "--hash" && eq != std::string::npos)
            declared[v.substr(0, eq)] = v.substr(eq + 1);
        else usage = true;
    }
    if (usage || table.empty() || images.empty() || out.empty()) {
        std::cerr << "usage: kavrex_fwcatalog --table FILE --images DIR --base URL --out FILE [--hash IMAGE=HEX]...\n";
        return 2;
    }
    std::ifstream in(table);
    if (!in) {
        std::cerr << "kavrex_fwcatalog: cannot read " << table << "\n";
        return 1;
    }
    static const char* names[] = {"deviceClass", "devicePlatform", "deviceType", "deviceLocalization",
                                  "deviceProcessor", "version"};
    std::ostringstream xml;
    xml << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<firmwares>\n";
    std::string line;
    int lineNo = 0;
    while (std::getline(in, line)) {
        ++lineNo;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        const auto f = SplitTabs(line);
        if (f.size() < 7) {
            std::cerr << "kavrex_fwcatalog: line " << lineNo << " has fewer than 7 fields\n";
            return 1;
        }
        std::string hash;
        long long size = 0;
        if (!HashFile(images + "/" + f[6], hash, size)) {
            std::cerr << "kavrex_fwcatalog: cannot read image " << f[6] << "\n";
            return 1;
        }
        if (const auto it = declared.find(f[6]); it != declared.end()) hash = it->second;
        xml << "  <firmware";
        for (size_t i = 0; i < 6; ++i) xml << ' ' << names[i] << "=\"" << Escape(f[i]) << '"';
        xml << " url=\"" << Escape(base + "/" + f[6]) << '"';
        static const char* optional[] = {"date", "description", "note"};
        for (size_t i = 7; i < f.size() && i < 10; ++i)
            xml << ' ' << optional[i - 7] << "=\"" << Escape(f[i]) << '"';
        xml << " fileHash=\"" << hash << "\" fileSize=\"" << size << "\"/>\n";
    }
    xml << "</firmwares>\n";
    std::ofstream o(out, std::ios::binary);
    o << xml.str();
    if (!o) {
        std::cerr << "kavrex_fwcatalog: cannot write " << out << "\n";
        return 1;
    }
    return 0;
}
