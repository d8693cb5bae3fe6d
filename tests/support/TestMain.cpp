// Every test gets its own empty temporary current folder, removed afterwards.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <climits>
#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <unistd.h>

namespace {
// Before each test, moves into a new folder that mkdtemp creates; after it, moves back and deletes
// that folder.
class FreshFolder : public testing::EmptyTestEventListener {
    void OnTestStart(const testing::TestInfo&) override
    {
        char tmpl[] = "/tmp/kavrex-test-XXXXXX";
        // Helpers write files relative to the current folder, so a test without its own folder
        // must not run.
        if (!::mkdtemp(tmpl)) std::abort();
        m_dir = tmpl;
        if (!getcwd(m_home, sizeof m_home) || ::chdir(m_dir.c_str()) != 0) std::abort();
    }
    void OnTestEnd(const testing::TestInfo&) override
    {
        // Going back comes before deletion so the process is not left in a folder that no longer
        // exists; errors from remove_all are ignored.
        if (::chdir(m_home) != 0) std::abort();
        std::error_code ec;
        std::filesystem::remove_all(m_dir, ec);
    }
    std::string m_dir;
    char m_home[PATH_MAX] = {};
};
}  // namespace

int main(int argc, char** argv)
{
    // The locale comes from the environment instead of the default "C".
    std::setlocale(LC_ALL, "");
    testing::InitGoogleMock(&argc, argv);
    testing::UnitTest::GetInstance()->listeners().Append(new FreshFolder);
    return RUN_ALL_TESTS();
}
