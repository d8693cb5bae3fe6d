/*
 * Reads the line-based scenario text into subnets, slots, lifts and their simulated devices,
 * writes the network part back as text, and renders the two documents the simulated servers answer
 * with. Parse enforces the statements' order: the header first, subnets before the slots in them,
 * slots before their lifts, and device, page and fault statements after the lift or hub they
 * configure. The lookups scan the vectors linearly and rely on Parse having refused duplicates.
 * StructureXml and GeographyXml read only the parsed vectors and group them by subnet, node and
 * slot.
 */
#include "Scenario.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <sstream>
#include <tuple>

namespace {
// Meant for double-quoted attribute values, so the apostrophe is left as it is; each character is
// handled once, so an existing "&amp;" becomes "&amp;amp;".
std::string Escape(const std::string& s)
{
    std::string r;
    for (char c : s) {
        switch (c) {
        case '&': r += "&amp;"; break;
        case '<': r += "&lt;"; break;
        case '>': r += "&gt;"; break;
        case '"': r += "&quot;"; break;
        default: r += c;
        }
    }
    return r;
}

// Reads the values in order and stops at the first that fails; values read before that stay
// written into their targets.
bool ReadInts(std::istringstream& in, std::initializer_list<int*> vals)
{
    for (int* v : vals)
        if (!(in >> *v)) return false;
    return true;
}

// Consumes the remainder of the line and drops leading blanks only; a remainder of nothing but
// blanks gives an empty string.
std::string RestOfLine(std::istringstream& in)
{
    std::string rest;
    std::getline(in, rest);
    const size_t b = rest.find_first_not_of(" \t");
    return b == std::string::npos ? std::string() : rest.substr(b);
}
}  // namespace

bool Scenario::Parse(const std::string& text, Scenario& out, std::string& error)
{
    // Everything is built in a local, so out keeps its old value whenever a line fails.
    Scenario s;
    std::istringstream lines(text);
    std::string line;
    int n = 0;
    bool header = false;
    std::set<std::string> servers;
    // device, page and fault statements apply to the lift unit or node device declared last
    enum { kNone, kLift, kHub } current = kNone;
    // Null before any lift or hub, and after a plain slot, which resets current to kNone. Pointers
    // into back() stay valid only until the next push_back, so the pointer is taken anew for each
    // statement.
    auto device = [&]() -> SimDevice* {
        return current == kLift ? &s.lifts.back().device : current == kHub ? &s.slots.back().device : nullptr;
    };
    auto fail = [&](const std::string& why) {
        error = "line " + std::to_string(n) + ": " + why;
        return false;
    };
    while (std::getline(lines, line)) {
        ++n;
        // Lines ending in CR LF lose the CR so that the last word compares equal.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::istringstream in(line);
        std::string word;
        // A line counts as a comment only when its first word starts with '#'; blank and comment
        // lines still advance n, so error line numbers match the text.
        if (!(in >> word) || word[0] == '#') continue;
        // The first meaningful line must be the header with version 1; anything else before it
        // fails at once.
        if (!header) {
            int version = 0;
            if (word != "zelt-scenario" || !(in >> version)) return fail("expected \"zelt-scenario 1\"");
            if (version != 1) return fail("unsupported version " + std::to_string(version));
            header = true;
            continue;
        }
        if (word == "default-subnet") {
            if (!ReadInts(in, {&s.defaultSubnet})) return fail("default-subnet needs a number");
        } else if (word == "subnet") {
            Subnet p;
            if (!ReadInts(in, {&p.number})) return fail("subnet needs a number");
            if (s.HasSubnet(p.number)) return fail("subnet " + std::to_string(p.number) + " twice");
            p.name = RestOfLine(in);
            s.subnets.push_back(p);
        } else if (word == "slot" || word == "hub") {
            Slot sl;
            // Both keywords take the same fields; only "hub" gets a node device that answers and
            // that later device statements can target.
            if (!ReadInts(in, {&sl.subnet, &sl.node, &sl.slot})) return fail(word + " needs subnet node slot");
            sl.hub = word == "hub";
            std::string opt;
            while (in >> opt) {
                if (opt.rfind("type=", 0) == 0) sl.typSlot = std::atoi(opt.c_str() + 5);
                else if (opt == "not-ready") sl.ready = false;
                else return fail("unknown option " + opt);
            }
            if (!s.HasSubnet(sl.subnet)) return fail("unknown subnet " + std::to_string(sl.subnet));
            // The bounds match the eight-bit node and four-bit slot that SimDeviceWire::EncodePair
            // packs.
            if (sl.node < 0 || sl.node > 255 || sl.slot < 0 || sl.slot > 15) return fail("node 0..255, slot 0..15");
            if (s.FindSlot(sl.subnet, sl.node, sl.slot)) return fail("slot given twice");
            if (sl.hub) sl.device.MakeHub();
            sl.device.ready = sl.ready;
            s.slots.push_back(sl);
            // A plain slot ends the previous target, so a device statement after it fails instead
            // of changing the lift or hub declared before.
            current = sl.hub ? kHub : kNone;
        } else if (word == "lift") {
            Lift l;
            if (!ReadInts(in, {&l.subnet, &l.node, &l.slot, &l.addr})) return fail("lift needs subnet node slot addr");
            std::string opt;
            while (in >> opt) {
                if (opt.rfind("idpro=", 0) == 0) l.idPro = std::atoi(opt.c_str() + 6);
                else {
                    // The first word that is not idpro= starts the name, and the rest of the line
                    // follows after one space, so idpro= counts only before the name. Example:
                    // "idpro=7 North  gate" gives idPro 7 and name "North gate"; with nothing
                    // after "North", the added space is trimmed off below.
                    l.name = opt + RestOfLine(in).insert(0, " ");
                    while (!l.name.empty() && l.name.back() == ' ') l.name.pop_back();
                    break;
                }
            }
            if (!s.FindSlot(l.subnet, l.node, l.slot)) return fail("lift in an unknown slot");
            if (l.addr < 0 || l.addr > 127) return fail("lift address 0..127");
            if (s.FindLift(l.subnet, l.node, l.slot, l.addr)) return fail("lift given twice");
            // The default name numbers lifts by position from 1, so the third lift declared gets
            // number 3.
            if (l.name.empty()) l.name = "Лифт " + std::to_string(s.lifts.size() + 1);
            s.lifts.push_back(l);
            current = kLift;
        } else if (word == "device" || word == "page") {
            SimDevice* d = device();
            if (!d) return fail(word + " needs a lift or hub before it");
            int page = 0;
            // The page indexes pages[9] directly; page 0 is not accepted here.
            if (word == "page" && (!ReadInts(in, {&page}) || page < 1 || page > 8)) return fail("page 1..8");
            std::string opt, why;
            while (in >> opt) {
                const size_t eq = opt.find('=');
                if (eq == std::string::npos) return fail("expected key=value, got " + opt);
                const std::string key = opt.substr(0, eq), value = opt.substr(eq + 1);
                // Each key=value is applied on its own, so a later option on the same line sees
                // the effect of an earlier one; the first that fails stops the whole parse.
                if (!(word == "page" ? SimDevice::SetPage(d->pages[page], key, value, why) : d->Set(key, value, why)))
                    return fail(why);
            }
        } else if (word == "fault") {
            SimDevice* d = device();
            if (!d) return fail("fault needs a lift or hub before it");
            int request = 0;
            std::string kind, value;
            if (!ReadInts(in, {&request}) || request < 1 || !(in >> kind)) return fail("fault needs a request number and a kind");
            // Communication server faults go into netFaults, keyed by the device's place, not into
            // the device; a hub's entry uses addr -1, the same convention FindDevice uses for node
            // devices.
            if (SimNetFault::IsKind(kind)) {
                const std::string args = RestOfLine(in);
                SimNetFault f;
                if (!SimNetFault::Parse(kind, args, f)) return fail("bad fault " + kind + (args.empty() ? "" : " " + args));
                if (current == kLift) {
                    const Lift& l = s.lifts.back();
                    s.netFaults.push_back({l.subnet, l.node, l.slot, l.addr, request, f});
                } else {
                    const Slot& sl = s.slots.back();
                    s.netFaults.push_back({sl.subnet, sl.node, sl.slot, -1, request, f});
                }
                continue;
            }
            in >> value;
            SimFault f;
            if (!SimFault::Parse(kind, value, f)) return fail("bad fault " + kind + (value.empty() ? "" : " " + value));
            // There is one fault per request number: a later fault statement for the same request
            // replaces the earlier one.
            d->faults[request] = f;
        } else if (word == "server") {
            std::string which, what;
            Serve mode;
            if (!(in >> which >> what) || (which != "mng" && which != "disp") || !ParseServe(what, mode))
                return fail("server mng|disp off|broken|empty|no-root|error|stall");
            // mng and disp may each be set once; a second line for either fails.
            if (servers.count(which)) return fail("server " + which + " twice");
            servers.insert(which);
            (which == "mng" ? s.mng : s.disp) = mode;
        } else if (word == "send-delay") {
            if (!ReadInts(in, {&s.sendDelayMs}) || s.sendDelayMs < 0 || s.sendDelayMs > 60000)
                return fail("send-delay 0..60000");
        } else if (word == "answer") {
            std::string what;
            in >> what;
            if (what == "ext-header") {
                // -1 means no extended header byte; 0..63 fit the six bits OR-ed into 0x80.
                if (!ReadInts(in, {&s.extHeader}) || s.extHeader < -1 || s.extHeader > 63) return fail("ext-header -1..63");
            } else if (what == "markers") {
                if (!ReadInts(in, {&s.markers}) || s.markers < 0 || s.markers > 8) return fail("markers 0..8");
            } else if (what == "batch") {
                int b = 0;
                if (!ReadInts(in, {&b})) return fail("batch 0 or 1");
                s.batch = b != 0;
            } else {
                return fail("unknown answer option " + what);
            }
        } else {
            return fail("unknown keyword " + word);
        }
    }
    // A text with only blank and comment lines, or no lines at all, reaches here without a header;
    // n is then the count of lines read.
    if (!header) return fail("empty scenario");
    out = std::move(s);
    return true;
}

// Statements come out in the order Parse needs, with subnets before slots and slots before lifts.
// idpro= is written ahead of the name so that it is read back as an option, and defaultSubnet is
// always written, even when 0.
std::string Scenario::Write() const
{
    std::ostringstream o;
    o << "zelt-scenario 1\n";
    o << "default-subnet " << defaultSubnet << "\n";
    if (extHeader >= 0) o << "answer ext-header " << extHeader << "\n";
    if (markers) o << "answer markers " << markers << "\n";
    if (batch) o << "answer batch 1\n";
    if (sendDelayMs) o << "send-delay " << sendDelayMs << "\n";
    for (const auto& p : subnets) o << "subnet " << p.number << (p.name.empty() ? "" : " ") << p.name << "\n";
    for (const auto& sl : slots)
        o << (sl.hub ? "hub " : "slot ") << sl.subnet << ' ' << sl.node << ' ' << sl.slot << " type=" << sl.typSlot
          << (sl.ready ? "" : " not-ready") << "\n";
    for (const auto& l : lifts)
        o << "lift " << l.subnet << ' ' << l.node << ' ' << l.slot << ' ' << l.addr << " idpro=" << l.idPro << ' '
          << l.name << "\n";
    return o.str();
}

bool SimNetFault::IsKind(const std::string& kind)
{
    return kind == "send-fail" || kind == "emit-invalid" || kind == "emit-foreign" || kind == "restart";
}

bool SimNetFault::Parse(const std::string& kind, const std::string& args, SimNetFault& out)
{
    std::istringstream in(args);
    SimNetFault f;
    std::string extra;
    if (kind == "send-fail") {
        std::string count, code;
        // send-fail takes exactly two words; a third one fails through extra.
        if (!(in >> count >> code) || (in >> extra)) return false;
        char* end = nullptr;
        const long n = std::strtol(count.c_str(), &end, 10);
        if (*end != 0 || n < 1) return false;
        // Codes as HRESULTs are written: 0x80004005 and its signed value are the same failure.
        const long long c = std::strtoll(code.c_str(), &end, 0);
        const int32_t hr = static_cast<int32_t>(static_cast<uint32_t>(c));
        if (*end != 0 || hr >= 0) return false;
        f.left = static_cast<int>(n);
        f.code = hr;
    } else if (!IsKind(kind) || (in >> extra)) {
        return false;
    } else {
        f.kind = kind == "emit-invalid" ? EmitInvalid : kind == "emit-foreign" ? EmitForeign : Restart;
    }
    out = f;
    return true;
}

bool Scenario::ParseServe(const std::string& word, Serve& out)
{
    // Document is not in the table; a scenario gets it only as the starting default.
    static const std::pair<const char*, Serve> kModes[] = {{"off", Serve::Off},         {"broken", Serve::Broken},
                                                           {"empty", Serve::Empty},     {"no-root", Serve::NoRoot},
                                                           {"error", Serve::Error},     {"stall", Serve::Stall}};
    for (const auto& [name, mode] : kModes)
        if (word == name) {
            out = mode;
            return true;
        }
    return false;
}

bool Scenario::HasSubnet(int number) const
{
    for (const auto& p : subnets)
        if (p.number == number) return true;
    return false;
}

// Returns the first match; Parse refuses duplicates, so in a parsed scenario a match is unique.
const Scenario::Slot* Scenario::FindSlot(int subnet, int node, int slot) const
{
    for (const auto& s : slots)
        if (s.subnet == subnet && s.node == node && s.slot == slot) return &s;
    return nullptr;
}

SimDevice* Scenario::FindDevice(int subnet, int node, int slot, int addr)
{
    // A negative addr selects a hub slot; a plain slot at the same place has no answering device
    // and is passed over.
    if (addr < 0) {
        for (auto& s : slots)
            if (s.hub && s.subnet == subnet && s.node == node && s.slot == slot) return &s.device;
        return nullptr;
    }
    for (auto& l : lifts)
        if (l.subnet == subnet && l.node == node && l.slot == slot && l.addr == addr) return &l.device;
    return nullptr;
}

const Scenario::Lift* Scenario::FindLift(int subnet, int node, int slot, int addr) const
{
    for (const auto& l : lifts)
        if (l.subnet == subnet && l.node == node && l.slot == slot && l.addr == addr) return &l;
    return nullptr;
}

std::string Scenario::StructureXml() const
{
    // Slots by subnet and node, lift addresses by slot: one pass over each list, so that large
    // generated networks are served at once.
    std::map<int, std::map<int, std::vector<const Slot*>>> nodes;
    // The pointers stay valid because the vectors are not changed while the document is built.
    // std::map orders nodes by number, while slots within a node and addresses within a slot keep
    // their declaration order.
    for (const auto& s : slots) nodes[s.subnet][s.node].push_back(&s);
    std::map<std::tuple<int, int, int>, std::vector<int>> addrs;
    for (const auto& l : lifts) addrs[{l.subnet, l.node, l.slot}].push_back(l.addr);
    std::ostringstream o;
    o << "<?xml version=\"1.0\"?>\n<Disp Number=\"1\" Name=\"zelt-sim\">\n";
    for (const auto& p : subnets) {
        o << " <Pult Number=\"" << p.number << "\" Name=\"" << Escape(p.name) << "\" Default=\""
          << (p.number == defaultSubnet ? 1 : 0) << "\">\n";
        for (const auto& [node, inNode] : nodes[p.number]) {
            o << "  <Um Number=\"" << node << "\">\n";
            for (const Slot* s : inNode) {
                o << "   <Slot Number=\"" << s->slot << "\" TypSlot=\"" << s->typSlot << "\">\n    <TabDev>\n";
                for (int addr : addrs[{s->subnet, s->node, s->slot}]) o << "     <Dev Addr=\"" << addr << "\"/>\n";
                o << "    </TabDev>\n   </Slot>\n";
            }
            o << "  </Um>\n";
        }
        o << " </Pult>\n";
    }
    o << "</Disp>\n";
    return o.str();
}

std::string Scenario::GeographyXml(const std::string& declaration) const
{
    // One place, a street per subnet, a house per node.
    std::ostringstream o;
    o << declaration << "\n<PULT Name=\"zelt-sim\">\n <DISP Name=\"Сценарий\">\n";
    for (const auto& p : subnets) {
        o << "  <STREET Name=\"Сеть " << p.number << "\">\n";
        // Only nodes with lifts become houses, so a node with only a hub or empty slots is left
        // out.
        std::map<int, std::vector<const Lift*>> byNode;
        for (const auto& l : lifts)
            if (l.subnet == p.number) byNode[l.node].push_back(&l);
        for (const auto& [node, ls] : byNode) {
            o << "   <HOME Name=\"Узел " << node << "\">\n";
            for (const Lift* l : ls) {
                // k is the lift's 1-based position in lifts and is used for both ID and GUID, so
                // both change if the lifts are reordered. Example: k = 3 gives
                // "{5A000003-0000-4000-8000-000000000003}".
                const int k = static_cast<int>(l - lifts.data()) + 1;
                char guid[40];
                std::snprintf(guid, sizeof guid, "{%08X-0000-4000-8000-%012X}", 0x5A000000u + static_cast<unsigned>(k),
                              static_cast<unsigned>(k));
                o << "    <LIFT Name=\"" << Escape(l->name) << "\" ID=\"" << k << "\" GUID=\"" << guid << "\" SubNet=\""
                  << l->subnet << "\" UM=\"" << l->node << "\" Slot=\"" << l->slot << "\" Addr=\"" << l->addr
                  << "\" IDPro=\"" << l->idPro << "\"/>\n";
            }
            o << "   </HOME>\n";
        }
        o << "  </STREET>\n";
    }
    o << " </DISP>\n</PULT>\n";
    return o.str();
}
