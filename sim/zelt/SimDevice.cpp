/*
 * Applies device, page and fault options to a SimDevice and sets the device's starting state. Set
 * and SetPage each apply one key=value and return the reason when it fails; SimFault::Parse turns
 * a fault kind and its optional number into a SimFault. Dump lists the active page, the page count
 * and each page's state, size, name and image for inspection.
 */
#include "SimDevice.h"

#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace {
bool ToInt(const std::string& s, int& out)
{
    if (s.empty()) return false;
    char* end = nullptr;
    // Base 0 reads "0x1F" as hex and a leading 0 as octal, so "08" fails; trailing characters fail
    // as well.
    const long v = std::strtol(s.c_str(), &end, 0);
    if (*end != 0) return false;
    out = static_cast<int>(v);
    return true;
}

// "a.b.c" (or more parts) into ints.
bool ToInts(const std::string& s, std::vector<int>& out)
{
    out.clear();
    std::string part;
    std::istringstream in(s);
    // Each part between dots must be a number, so "1..2" fails on its empty part; at least one
    // part is needed.
    while (std::getline(in, part, '.')) {
        int v;
        if (!ToInt(part, v)) return false;
        out.push_back(v);
    }
    return !out.empty();
}

bool ToVersion(const std::string& s, SimImage& img)
{
    std::vector<int> v;
    if (!ToInts(s, v) || v.size() != 3) return false;
    for (int i = 0; i < 3; ++i) img.version[i] = v[static_cast<size_t>(i)];
    return true;
}
}  // namespace

bool SimFault::Parse(const std::string& kind, const std::string& value, SimFault& out)
{
    // The bool marks the kinds that take a number; the others accept only an empty value. Example:
    // "error" with "5" gives Error with value 5, while "silence" with "5" fails.
    static const std::map<std::string, std::pair<Kind, bool>> kinds = {
        {"silence", {Silence, false}},     {"error", {Error, true}},
        {"distort", {Distort, true}},      {"incomplete", {Incomplete, false}},
        {"wrong-page", {WrongPage, false}}, {"error-other-page", {ErrorOtherPage, true}},
        {"wrong-kind", {WrongKind, false}}, {"ack-offset", {AckOffset, true}},
        {"duplicate", {Duplicate, false}},
        {"voice-link", {VoiceLink, true}}};
    const auto it = kinds.find(kind);
    if (it == kinds.end()) return false;
    out.kind = it->second.first;
    out.value = 0;
    if (it->second.second) return ToInt(value, out.value);
    return value.empty();
}

SimDevice::SimDevice()
{
    // Page 1 starts valid with 64 bytes, and loadedImage differs from its image, so a page that is
    // written and activated reports another version.
    pages[1].state = 0xAA;
    pages[1].data.assign(64, 0x11);
    pages[1].name = "OLD";
    pages[1].image = {0x0315, {2, 1, 3}};
    loadedImage = {0x0416, {4, 2, 9}};
}

void SimDevice::MakeHub()
{
    lift = false;
    // Node devices report version[1] and version[2] of the active image in their identification,
    // so these values differ from the lift defaults.
    pages[1].data.assign(64, 0x22);
    pages[1].image = {0, {0, 4, 7}};
    loadedImage = {0, {0, 8, 2}};
}

bool SimDevice::Set(const std::string& key, const std::string& value, std::string& error)
{
    int v = 0;
    const bool isInt = ToInt(value, v);
    // The maps are rebuilt on every call because they hold pointers into this device. "x" and "y"
    // bind to the page active at the time of the call, so an earlier "active=" in the same
    // statement redirects them.
    std::map<std::string, int*> ints = {
        {"format", &format},         {"devtype", &devType},        {"typecode", &typeCode},
        {"platform", &platform},     {"nvram", &nvram},            {"class", &cls},
        {"platform3", &platform3},   {"typecode3", &typeCode3},    {"localization", &localization},
        {"hubtype", &hubType},       {"v5", &v5},                  {"v6", &v6},
        {"second", &secondVersion},  {"boot-hw", &bootHw},         {"boot-sw", &bootSw},
        {"pages", &pageCount},       {"active", &activePage},      {"erase-busy", &eraseBusyMs},
        {"latency", &latencyMs},     {"silent-probes", &silentProbes}, {"loaded-word", &loadedImage.word},
        {"probe-voice-link", &probeVoiceLinkMs},
        {"x", &pages[activePage].image.version[1]}, {"y", &pages[activePage].image.version[2]}};
    std::map<std::string, bool*> flags = {{"iap", &iap},           {"reverse", &reverse},
                                          {"no-status", &noStatus}, {"no-params", &noParams},
                                          {"status-first", &statusFirst}, {"silent", &silent},
                                          {"no-final", &noFinal},   {"no-close", &noClose},
                                          {"split", &splitFrames}};
    if (auto it = ints.find(key); it != ints.end()) {
        if (!isInt) return error = key + " needs a number", false;
        *it->second = v;
    } else if (auto f = flags.find(key); f != flags.end()) {
        if (!isInt) return error = key + " needs 0 or 1", false;
        *f->second = v != 0;
    } else if (key == "loaded-version") {
        if (!ToVersion(value, loadedImage)) return error = "loaded-version needs a.b.c", false;
    } else if (key == "loaded-name") {
        loadedName = value.substr(0, 8);
    } else if (key == "cpu") {
        // Replaces the default list at its first use: slot.code.major.minor.build
        std::vector<int> c;
        if (!ToInts(value, c) || c.size() != 5) return error = "cpu needs slot.code.major.minor.build", false;
        // The first cpu option drops the default entry and later ones append, so two cpu options
        // give two processors.
        if (!cpusGiven) cpus.clear();
        cpusGiven = true;
        cpus.push_back({c[0], c[1], c[2], c[3], c[4]});
    } else {
        return error = "unknown device option " + key, false;
    }
    // These checks run after any key and cover the whole device; a failing value stays written,
    // and Parse stops at the first false.
    if (format < 1 || format > 3) return error = "format 1..3", false;
    if (probeVoiceLinkMs < 0) return error = "probe-voice-link needs ms", false;
    if (pageCount < 0 || pageCount > 15 || activePage < 0 || activePage > 8) return error = "pages 0..15, active 0..8", false;
    return true;
}

bool SimDevice::SetPage(SimPage& p, const std::string& key, const std::string& value, std::string& error)
{
    int v = 0;
    const bool isInt = ToInt(value, v);
    if (key == "state") {
        // A number is kept as its low byte, so 0x1AA gives 0xAA.
        if (value == "empty") p.state = 0x55;
        else if (value == "valid") p.state = 0xAA;
        else if (value == "loading") p.state = 0xBB;
        else if (isInt) p.state = v & 0xFF;
        else return error = "state empty, valid, loading or a number", false;
    } else if (key == "size" || key == "fill") {
        if (!isInt || v < 0 || (key == "size" && v > 0x40000)) return error = key + " needs a number", false;
        // Resizing keeps the data and fills new bytes with the first byte, or with 0 when the page
        // is empty: size=128 on the default 64 bytes of 0x11 gives 128 bytes of 0x11. fill
        // rewrites every byte and keeps the current size.
        if (key == "size") p.data.resize(static_cast<size_t>(v), p.data.empty() ? 0 : p.data.front());
        else p.data.assign(p.data.size(), static_cast<uint8_t>(v));
    } else if (key == "name") {
        p.name = value.substr(0, 8);
    } else if (key == "hw" || key == "sw" || key == "word") {
        if (!isInt) return error = key + " needs a number", false;
        (key == "hw" ? p.hw : key == "sw" ? p.sw : p.image.word) = v;
    } else if (key == "version") {
        if (!ToVersion(value, p.image)) return error = "version needs a.b.c", false;
    } else {
        return error = "unknown page option " + key, false;
    }
    return true;
}

std::vector<std::string> SimDevice::Dump() const
{
    std::vector<std::string> lines = {"active " + std::to_string(activePage), "pages " + std::to_string(pageCount)};
    // Lists pages 1 up to the smaller of pageCount and 8; page 0 is never listed, and pageCount 0
    // leaves only the two header lines.
    for (int i = 1; i <= 8 && i <= pageCount; ++i) {
        const SimPage& p = pages[i];
        char buf[160];
        std::snprintf(buf, sizeof buf, "page %d state %02X size %zu name %s hw %d sw %d version %d.%d.%d word 0x%04X", i,
                      p.state, p.data.size(), p.name.empty() ? "-" : p.name.c_str(), p.hw, p.sw, p.image.version[0],
                      p.image.version[1], p.image.version[2], p.image.word);
        lines.push_back(buf);
    }
    return lines;
}
