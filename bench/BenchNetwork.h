#pragma once
// For the start-up benches: the network of 20,000 lift units that zelt-gen writes, its three
// documents in files, and `xmllint --noout` timed on documents as the yardstick.
#include "MessageBoxes.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

// 4 subnets of 100 nodes with 10 slots each (9 with a node device), 5 lift units per slot.
#define KAVREX_BENCH_NETWORK KAVREX_ZELT_GEN " 4 100 10 5"

inline double BenchMs(std::chrono::steady_clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

// The shortest of runs calls of fn, in ms.
template <class Fn>
double BestMs(int runs, Fn&& fn)
{
    double best = 1e300;
    for (int i = 0; i < runs; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        fn();
        best = std::min(best, BenchMs(std::chrono::steady_clock::now() - t0));
    }
    return best;
}

// What the command prints on its standard output.
inline std::string CommandOutput(const char* command)
{
    std::string text;
    if (FILE* p = ::popen(command, "r")) {
        char buf[65536];
        for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) text.append(buf, n);
        ::pclose(p);
    }
    return text;
}

inline void WriteBenchFile(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

// The best of runs `xmllint --noout` calls on the files, in ms; negative when xmllint fails.
inline double XmllintMs(int runs, const std::vector<std::string>& files)
{
    std::string cmd = "xmllint --noout";
    for (const std::string& f : files) cmd += " '" + f + "'";
    bool failed = false;
    const double ms = BestMs(runs, [&] { failed = failed || std::system(cmd.c_str()) != 0; });
    if (failed) std::fprintf(stderr, "xmllint failed\n");
    return failed ? -1.0 : ms;
}

// Counts boxes instead of showing them; a clean network raises none.
class CountingBoxes : public MessageBoxes {
public:
    int Show(const std::string&, const std::string&, unsigned) override { return ++count, IDOK; }
    void Post(const std::string&, const std::string&, unsigned) override { ++count; }
    int count = 0;
};
