// Loads a generated console file of 20,000 lifts and compares the time with `xmllint --noout`
// parsing the same file. Prints both times (best of several runs) and their ratio.
#include "MessageBoxes.h"
#include "Root.h"
#include "Text.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {
// 20,000 lifts either way: spread over 20 districts, and all in one district, where every
// group reference is resolved against all 20,000 lifts.
struct Layout {
    int places, streets;
};
// Both layouts give 20,000 lifts, with 5 homes of 10 lifts per street: 20 districts × 20 streets ×
// 50 = 20,000, and 1 × 400 × 50 = 20,000.
constexpr Layout kLayouts[] = {{20, 20}, {1, 400}};
constexpr int kHomes = 5, kLifts = 10;
constexpr int kRuns = 5;

// Gives 32 hex digits: n in eight, then twelve zeros, then n*7 in twelve, so GuidText(1) is
// 00000001 000000000000 000000000007 run together. The console takes GuidText(0) and the lifts
// take GuidText(1) upward, so no two collide.
std::string GuidText(int n) { return Format("%08X000000000000%012X", n, n * 7); }

void Generate(const std::string& path, int places, int streets)
{
    std::ofstream out(path, std::ios::binary);
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PULT Name=\"Bench\" TimeAsk=\"5\" GUID=\"" << GuidText(0)
        << "\">\n";
    // Runs across all districts, so lift IDs, IdDB values and GUIDs are unique in the whole file.
    int lift = 0;
    for (int p = 0; p < places; ++p) {
        out << " <DISP Name=\"Район " << p << "\" SizeLiftGrp=\"32,32\" FonGrp=\"255,255,255\">\n";
        // Holds the district's first lift, so its groups point only at lifts of the same district.
        int first = lift;
        for (int s = 0; s < streets; ++s) {
            out << "  <STREET Name=\"Улица " << s << "\" Fon=\"200,200,200\">\n";
            for (int h = 0; h < kHomes; ++h) {
                out << "   <HOME Name=\"Дом " << h << "\">\n";
                for (int l = 0; l < kLifts; ++l, ++lift) {
                    // The modulos keep the address attributes within small ranges: SubNet below
                    // 16, Slot below 15 and Addr below 60. The Comment carries a literal
                    // backslash-r backslash-n, not a line break.
                    out << "    <LIFT Name=\"Лифт " << l << "\" ID=\"" << lift << "\" GUID=\"" << GuidText(lift + 1)
                        << "\" SubNet=\"" << lift % 16 << "\" UM=\"" << lift % 250 << "\" Slot=\"" << lift % 15
                        << "\" Addr=\"" << lift % 60 << "\" IDPro=\"0\" Owner=\"ООО Лифт\" Model=\"ПП-0411\""
                        << " Speed=\"1.0\" Comment=\"строка\\r\\nвторая\" Typ=\"1\" IdDB=\"" << lift << "\">\n"
                        << "     <TabState><State Number=\"1\" ShortName=\"Авария\"/><State Number=\"2\"/></TabState>\n"
                        << "     <TabOut><Out Number=\"1\" ShortOn=\"Вкл\"/></TabOut>\n"
                        << "    </LIFT>\n";
                }
                out << "   </HOME>\n";
            }
            out << "  </STREET>\n";
        }
        // Makes one group per street, holding that street's 50 lifts: group g lists GuidText(first
        // + g*50 + 1) to GuidText(first + g*50 + 50). In the second district of the first layout,
        // first is 1,000, so group 2 names lifts 1,100 to 1,149.
        for (int g = 0; g < streets; ++g) {
            out << "  <GROUP Name=\"Группа " << g << "\" Number=\"" << g << "\" Rect=\"0,0,100,100\">\n";
            for (int l = 0; l < kHomes * kLifts; ++l)
                out << "   <LIFT GUID=\"" << GuidText(first + g * kHomes * kLifts + l + 1) << "\" Point=\"1,2\"/>\n";
            out << "  </GROUP>\n";
        }
        out << " </DISP>\n";
    }
    out << "</PULT>\n";
}

double Ms(std::chrono::steady_clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

template <class Fn>
double Best(Fn&& fn)
{
    // Keeps the smallest of kRuns timings; the huge start value lets the first run always replace
    // it.
    double best = 1e300;
    for (int i = 0; i < kRuns; ++i) {
        auto t0 = std::chrono::steady_clock::now();
        fn();
        best = std::min(best, Ms(std::chrono::steady_clock::now() - t0));
    }
    return best;
}

// Counts boxes instead of showing them; a clean file raises none.
class CountingBoxes : public MessageBoxes {
public:
    int Show(const std::string&, const std::string&, unsigned) override { return ++count, IDOK; }
    void Post(const std::string&, const std::string&, unsigned) override { ++count; }
    int count = 0;
};

void Measure(const std::string& path, const Layout& layout, CountingBoxes& boxes)
{
    // The file is written once per layout, outside any timing, and the box count is reset so that
    // each layout reports its own messages.
    Generate(path, layout.places, layout.streets);
    boxes.count = 0;
    size_t lifts = 0;
    double load = Best([&] {
        // Makes a fresh tree per run, so each run loads from empty, and its destruction falls
        // inside the timing too.
        CRoot root;
        if (!root.XMLCreate()) std::abort();
        root.XMLLoadFile(path);
        // Reset on each run so that the last run's count is printed: the children of every element
        // three levels down (district, street, home).
        lifts = 0;
        for (const auto& p : root.m_vChild)
            for (const auto& s : p->m_vChild)
                for (const auto& h : s->m_vChild) lifts += h->m_vChild.size();
    });
    const std::string cmd = "xmllint --noout '" + path + "'";
    double lint = Best([&] {
        if (std::system(cmd.c_str()) != 0) std::fprintf(stderr, "xmllint failed\n");
    });
    // The count builds up over all kRuns loads, and xmllint raises no boxes, so dividing gives the
    // messages per load.
    std::printf("console file: %zu lifts in %d districts, %ju bytes, %d messages\n", lifts, layout.places,
                static_cast<uintmax_t>(std::filesystem::file_size(path)), boxes.count / kRuns);
    std::printf("  load into tree:  %.1f ms (best of %d)\n", load, kRuns);
    std::printf("  xmllint --noout: %.1f ms (best of %d)\n", lint, kRuns);
    // Above 1, the tree load is slower than bare parsing; 40 ms against 20 ms prints 2.00.
    std::printf("  ratio load / xmllint: %.2f\n", load / lint);
}
}  // namespace

int main()
{
    // Both layouts use one path: each Measure overwrites the file, and it is removed only at the
    // end, after the boxes are unregistered.
    const std::string path = (std::filesystem::temp_directory_path() / "kavrex_bench_console.xml").string();
    CountingBoxes boxes;
    SetMessageBoxes(&boxes);
    for (const Layout& layout : kLayouts) Measure(path, layout, boxes);
    SetMessageBoxes(nullptr);
    std::filesystem::remove(path);
    return 0;
}
