// Hostile firmware inputs at realistic file sizes, each of which must be refused (or read) in
// linear time and memory: a catalogue whose version is 9 million dots, one whose localisation
// is 9 million colons, one that declares a 1 GiB image, and a Kavrex.cfg whose proxy line is
// 1 GiB. Prints each time (best of a few runs), the peak resident memory and the ratio of the
// time to its bound of one second.
#include "AppLogs.h"
#include "BadLog.h"
#include "FirmwareCatalog.h"
#include "KavrexCfg.h"
#include "SocLog.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/resource.h>
#include <unistd.h>

namespace {
constexpr double kBoundS = 1.0;
// Just below the XML parser's own limit on one attribute value (10,000,000 bytes).
constexpr size_t kSeparators = 9'000'000;
constexpr int kRuns = 3;

std::string Entry(const std::string& version, const std::string& localization, const std::string& size)
{
    return "<firmware deviceClass=\"12\" devicePlatform=\"2\" deviceType=\"3\" deviceLocalization=\"" + localization +
           "\" deviceProcessor=\"0\" version=\"" + version + "\" url=\"http://h/u/a.hex\" "
           "fileHash=\"0123456789abcdef0123456789abcdef\" fileSize=\"" + size + "\"/>";
}

void WriteCatalogue(const std::string& path, const std::string& entry)
{
    std::ofstream out(path, std::ios::binary);
    out << "<?xml version=\"1.0\"?>\n<firmwares>" << entry << "</firmwares>\n";
}

long PeakKiB()
{
    rusage u {};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

template <class Fn>
double BestSeconds(Fn fn)
{
    double best = 1e9;
    for (int i = 0; i < kRuns; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        fn();
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    return best;
}

void Report(const char* name, double seconds, const std::string& outcome)
{
    std::printf("%-36s %8.3f s  peak %7ld KiB  ratio to %.0f s: %.3f  (%s)\n", name, seconds, PeakKiB(), kBoundS,
                seconds / kBoundS, outcome.c_str());
}

std::string LoadOutcome(const std::string& path)
{
    CFirmwareCatalog catalog(nullptr);
    try {
        catalog.LoadXml(path);
    } catch (const std::exception& e) {
        return e.what();
    }
    return std::to_string(catalog.m_entries.size()) + " entries";
}
}  // namespace

int main()
{
    const auto dir = std::filesystem::temp_directory_path() / ("kavrex_bench_limits_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    std::filesystem::current_path(dir);
    CSocLog soc;
    CBadLog bad;
    std::atomic<int32_t> errors{0};
    soc.Open();
    bad.Open();
    InstallAppLogs(&soc, &bad, &errors);

    struct Catalogue {
        const char* name;
        std::string entry;
    } catalogues[] = {
        {"catalogue: version of 9M dots", Entry(std::string(kSeparators, '.'), "1:1", "64")},
        {"catalogue: localisation of 9M colons", Entry("1.2.3", std::string(kSeparators, ':'), "64")},
        {"catalogue: image of 1 GiB declared", Entry("1.2.3", "1:1", "1073741824")},
    };
    for (const auto& c : catalogues) {
        WriteCatalogue("firmware.xml", c.entry);
        std::string outcome;
        const double s = BestSeconds([&] { outcome = LoadOutcome("firmware.xml"); });
        Report(c.name, s, outcome);
    }

    {
        // "proxy:" and 1 GiB of text, then a line that is read.
        std::ofstream out("Kavrex.cfg", std::ios::binary);
        out << "proxy:";
        const std::string chunk(1 << 20, 'p');
        for (int i = 0; i < 1024; ++i) out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
        out << "\nproxy:host:8080\n";
    }
    std::string proxy;
    const double s = BestSeconds([&] { ReadProxySetting(proxy); });
    Report("Kavrex.cfg: proxy line of 1 GiB", s, "proxy " + proxy);

    InstallAppLogs(nullptr, nullptr, nullptr);
    soc.Close();
    bad.Close();
    std::filesystem::current_path("/");
    std::filesystem::remove_all(dir);
    return 0;
}
