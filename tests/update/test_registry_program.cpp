// The program itself, started in a folder beside a dispatcher console with the simulated
// dispatch complex on the bus: its event log tells what it loaded, with the scenario's numbers.
#include "ChildProcess.h"
#include "RegistryNetwork.h"
#include "SimHarness.h"
#include "TestServices.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

namespace fs = std::filesystem;

namespace {
// Sets an environment variable for the programs started while it lives.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : m_name(name)
    {
        if (const char* old = std::getenv(name)) m_old = old;
        ::setenv(name, value, 1);
    }
    ~ScopedEnv()
    {
        if (m_old.empty()) ::unsetenv(m_name);
        else ::setenv(m_name, m_old.c_str(), 1);
    }

private:
    const char* m_name;
    std::string m_old;
};

TEST(RegistryProgram, StartedBesideAConsoleItLogsWhatEachSourceGave)
{
#if !defined(KAVREX_PROGRAM)
    GTEST_SKIP() << "built without the window";
#else
    zelt::SimProcess sim(kRegistryNetwork);
    ASSERT_EQ(sim.Error(), "");
    WriteFile("network.scenario", kRegistryNetwork);
    fs::create_directory("run");
    ASSERT_EQ(RunProgram({KAVREX_ZELT_CONSOLE, "network.scenario", "run"}), 0);

    const fs::path home = fs::current_path();
    fs::current_path("run");
    const std::string console = fs::current_path().string() + "/../Halvex/Halvex.Xml";
    const std::string log = "KavrexLogs/Kavrex_0000001.Log";
    const std::string count = "Загружено узловых устройство из сетевой структуры 3, загружено устройств из стуктуры "
                              "Halvex 3, загружено устройство из структуры Dravel 3.";
    std::vector<std::string> lines;
    {
        ScopedEnv platform("QT_QPA_PLATFORM", "offscreen");
        ScopedEnv locale("LC_ALL", "C.UTF-8");
        ChildProcess program({KAVREX_PROGRAM});
        ASSERT_TRUE(program.Started());
        // The window runs until it is closed: the log is read once the load has ended.
        EXPECT_TRUE(zelt::WaitFor(
            [&] {
                lines = ReadLogLines(log);
                return std::find(lines.begin(), lines.end(), count) != lines.end();
            },
            60000));
    }
    fs::current_path(home);
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines[0].rfind("Start " KAVREX_PROGRAM " v ", 0), 0u) << lines[0];
    const std::vector<std::string> load(lines.begin() + 1, lines.begin() + 4);
    EXPECT_EQ(load, (std::vector<std::string>{"Файл \"" + console + "\" найден", console + " загружен", count}));
#endif
}
}  // namespace
