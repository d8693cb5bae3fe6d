// Hostile configuration documents of realistic size, each loaded (or refused) once: 40,000
// users in one source chain, 100,000 streets of distinct names under one place, 100,000
// devices behind one slot, a console text cut by a NUL byte with 16 MiB after it, and a
// console file of 1 GiB, far above the size that is read at all. Prints each time and its
// ratio to the bound of one second; a ratio above 1 misses the bound.
#include "Disp.h"
#include "ErrorXML.h"
#include "KavrexTabUserDisp.h"
#include "RootP.h"
#include "Slot.h"
#include "Um.h"
#include "Pult.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <unistd.h>

namespace {
constexpr double kBoundSeconds = 1.0;

struct QuietDisp : CDisp {
    int32_t SendFrame(CPult&, CPack&) override { return 0; }
};

std::string UsersChain(int users)
{
    std::string t = "<Protect><TabUserDisp>";
    for (int n = users; n >= 1; --n)
        t += "<User IdDB=\"" + std::to_string(n) + "\" IdDBSrc=\"" + std::to_string(n - 1) + "\" Name=\"u\"/>";
    return t + "</TabUserDisp></Protect>";
}

std::string Streets(int streets)
{
    std::string t = "<PULT><DISP Name=\"d\">";
    for (int n = 0; n < streets; ++n) t += "<STREET Name=\"s" + std::to_string(n) + "\"/>";
    return t + "</DISP></PULT>";
}

std::string Devices(int devices)
{
    std::string t = "<Disp><Pult Number=\"1\"><Um Number=\"1\"><Slot Number=\"1\"><TabDev>";
    for (int n = 0; n < devices; ++n) t += "<Dev Addr=\"" + std::to_string(n) + "\"/>";
    return t + "</TabDev></Slot></Um></Pult></Disp>";
}

// Runs the load and prints its line; false when it did not end as expected.
bool Measure(const char* what, const std::function<std::string()>& load)
{
    const auto t0 = std::chrono::steady_clock::now();
    std::string outcome;
    try {
        outcome = load();
    } catch (const ErrorXML& e) {
        outcome = "ErrorXML: " + e.m_strText;
    }
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    std::printf("%-44s %8.3f s  ratio %.3f  (%s)\n", what, s, s / kBoundSeconds, outcome.c_str());
    return s <= kBoundSeconds;
}
}  // namespace

int main()
{
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / ("bench_parse_limits." + std::to_string(::getpid()));
    fs::create_directories(dir);
    bool ok = true;

    {
        const std::string path = (dir / "users.xml").string();
        std::ofstream(path, std::ios::binary) << UsersChain(40000);
        ok &= Measure("40,000 users in one source chain", [&] {
            CKavrexTabUserDisp root;
            root.XMLCreate();
            root.XMLLoadFile(path);
            return std::to_string(root.m_userTab.m_vChild.size()) + " users";
        });
    }
    {
        const std::string text = Streets(100000);
        ok &= Measure("100,000 streets of distinct names", [&] {
            CRootP root(nullptr);
            root.XMLCreate();
            root.XMLLoadString(text);
            return std::to_string(root.m_vChild.at(0)->m_vChild.size()) + " streets";
        });
    }
    {
        const std::string text = Devices(100000);
        ok &= Measure("100,000 devices behind one slot", [&] {
            QuietDisp disp;
            disp.XMLCreate();
            disp.XMLLoadString(text);
            const CSlot* slot = disp.m_PultTab.At(0)->m_UmTab.At(0)->m_SlotTab.At(0);
            return std::to_string(slot->m_DevTab.Count()) + " devices";
        });
    }
    {
        const std::string text = "<PULT Name=\"p\"/>" + std::string(1, '\0') + std::string(16 << 20, 'x');
        ok &= Measure("NUL after the root, then 16 MiB", [&] {
            CRootP root(nullptr);
            root.XMLCreate();
            root.XMLLoadString(text);
            return std::string("loaded");
        });
    }
    {
        // Sparse: no disk space, and a read would touch every byte.
        const std::string path = (dir / "huge.xml").string();
        std::ofstream(path).close();
        fs::resize_file(path, std::uintmax_t(1) << 30);
        ok &= Measure("1 GiB console file, refused unread", [&] {
            CKavrexTabUserDisp root;
            root.XMLCreate();
            root.XMLLoadFile(path);
            return std::string("loaded");
        });
    }
    fs::remove_all(dir);
    std::printf("%s\n", ok ? "all within the bound" : "BOUND MISSED");
    return ok ? 0 : 1;
}
