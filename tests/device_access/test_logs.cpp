/*
 * Tests the numbered log files in the KavrexLogs folder, where CSocLog writes ".Log" files and
 * CBadLog writes ".Bad" files. The log tests cover where a log opens, rotation at one million
 * bytes, removal of old files on rotation, failure and recovery, and whole lines from many
 * threads. The later tests check error-text formatting, escaping of outside text and string
 * fallbacks. The helpers build file paths, create files of a given size, and read back which
 * numbers are present, so each check compares sets of numbers.
 */
#include "AppLogs.h"
#include "BadLog.h"
#include "LogText.h"
#include "SocLog.h"
#include "SystemError.h"
#include "TestServices.h"
#include "Text.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <set>
#include <thread>

namespace fs = std::filesystem;

namespace {
// Pads the number to seven digits, so LogPath(12, ".Log") gives "KavrexLogs/Kavrex_0000012.Log".
std::string LogPath(int n, const char* ext) { return "KavrexLogs/" + Format("Kavrex_%07d%s", n, ext); }

// A size of 0 makes an empty file; a size of 1000000 makes a file that already meets the rotation
// limit.
void MakeFile(const std::string& path, size_t size) { WriteFile(path, std::string(size, 'x')); }

// The suffix check assumes a four-character ext, and atoi starts after the seven characters of
// "Kavrex_". So "Kavrex_-3.Log" yields -3, and "Kavrex_.Log" yields 0 because atoi stops at once.
std::set<int> Numbers(const char* ext)
{
    std::set<int> out;
    for (const auto& e : fs::directory_iterator("KavrexLogs")) {
        const std::string name = e.path().filename().string();
        // rfind returning npos never equals size - 4, so names without ext are skipped.
        if (name.size() > 7 && name.rfind(ext) == name.size() - 4) out.insert(std::atoi(name.c_str() + 7));
    }
    return out;
}
}  // namespace

TEST(LogTest, FirstRunCreatesFolderAndFileOneWithStampedLine)
{
    CSocLog log;
    ASSERT_TRUE(log.Open());
    ASSERT_TRUE(log.Write("Start x"));
    const std::string all = ReadFile(LogPath(1, ".Log"));
    // The line is a date, a time in hh:mm.ss form, the text and CRLF, with no other framing.
    EXPECT_TRUE(std::regex_match(all, std::regex(R"(\d\d\.\d\d\.\d{4} \d\d:\d\d\.\d\d Start x\r\n)"))) << all;
}

TEST(LogTest, ErrorLogNeedsTheFolderOfTheEventLog)
{
    CBadLog bad;
    EXPECT_FALSE(bad.Open());
    // An unopened log reports success on Write while writing nothing.
    EXPECT_TRUE(bad.Write("dropped")) << "a log that never opened drops lines silently";
    CSocLog soc;
    ASSERT_TRUE(soc.Open());
    // The error log opens only once the event log has made the folder.
    EXPECT_TRUE(bad.Open());
}

TEST(LogTest, AppendsToTheHighestNumberedFile)
{
    fs::create_directory("KavrexLogs");
    WriteFile(LogPath(7, ".Log"), "old7\r\n");
    WriteFile(LogPath(12, ".Log"), "old12\r\n");
    WriteFile("KavrexLogs/Kavrex_99999999999.Log", "");  // beyond 32 bits: ignored
    WriteFile("KavrexLogs/Kavrex_0000040.Bad", "");      // the other log's files do not count
    CSocLog log;
    ASSERT_TRUE(log.Open());
    log.Write("new");
    // Number 12 wins because the number too large for 32 bits is ignored and the .Bad file's 40 is
    // not counted.
    EXPECT_EQ(log.CurrentNumber(), 12);
    const auto lines = ReadLogLines(LogPath(12, ".Log"));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1], "new");
}

TEST(LogTest, RotatesOnTheLineAfterTheOneThatCrossesTheLimit)
{
    struct Case {
        size_t initial;
        int firstLineFile;
    } cases[] = {{999999, 5}, {1000000, 6}, {1000001, 6}};
    for (const auto& c : cases) {
        fs::remove_all("KavrexLogs");
        fs::create_directory("KavrexLogs");
        MakeFile(LogPath(5, ".Log"), c.initial);
        CSocLog log;
        ASSERT_TRUE(log.Open());
        ASSERT_TRUE(log.Write("first"));
        EXPECT_EQ(log.CurrentNumber(), c.firstLineFile) << c.initial;
        ASSERT_TRUE(log.Write("second"));
        EXPECT_EQ(log.CurrentNumber(), 6) << c.initial;
        EXPECT_EQ(ReadLogLines(LogPath(6, ".Log")).back(), "second");
    }
}

TEST(LogTest, RotationDeletesFilesMoreThanKeepBehind)
{
    fs::create_directory("KavrexLogs");
    for (int n = 1; n <= 120; ++n) {
        MakeFile(LogPath(n, ".Log"), 0);
        MakeFile(LogPath(n, ".Bad"), 0);
    }
    // Only the highest-numbered files are full, so the writes below rotate each log from 120 to
    // 121.
    MakeFile(LogPath(120, ".Log"), 1000000);
    MakeFile(LogPath(120, ".Bad"), 1000000);
    WriteFile("KavrexLogs/Kavrex_.Log", "");  // no digits: number 0
    CSocLog soc;
    CBadLog bad;
    ASSERT_TRUE(soc.Open());
    ASSERT_TRUE(bad.Open());
    ASSERT_TRUE(soc.Write("a"));
    ASSERT_TRUE(bad.Write("b"));
    std::set<int> expected;
    // Rotation from 120 deletes every number up to 120 - 100 = 20, including the 0 read from
    // "Kavrex_.Log". That leaves 21 to 121, which is 101 files per extension.
    for (int n = 21; n <= 121; ++n) expected.insert(n);
    EXPECT_EQ(Numbers(".Log"), expected);
    EXPECT_EQ(Numbers(".Bad"), expected);
    EXPECT_FALSE(fs::exists("KavrexLogs/Kavrex_.Log"));
}

TEST(LogTest, FewFilesBehindDeleteNothing)
{
    fs::create_directory("KavrexLogs");
    for (int n = 1; n <= 5; ++n) {
        MakeFile(LogPath(n, ".Log"), n == 5 ? 1000000 : 0);
        MakeFile(LogPath(n, ".Bad"), n == 5 ? 1000000 : 0);
    }
    WriteFile("KavrexLogs/Kavrex_-3.Log", "");
    WriteFile("KavrexLogs/Kavrex_-3.Bad", "");
    CSocLog soc;
    CBadLog bad;
    ASSERT_TRUE(soc.Open());
    ASSERT_TRUE(bad.Open());
    soc.Write("a");
    bad.Write("b");
    // The limit is 5 - 100 = -95.
    EXPECT_EQ(Numbers(".Log"), (std::set<int>{-3, 1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(Numbers(".Bad"), (std::set<int>{-3, 1, 2, 3, 4, 5, 6}));
}

TEST(LogTest, SomethingInTheWayOfTheFileFailsTheOpen)
{
    // A directory with the first log file's name blocks the open, and it is left in place.
    fs::create_directories("KavrexLogs/Kavrex_0000001.Log");
    CSocLog log;
    EXPECT_FALSE(log.Open());
    EXPECT_TRUE(log.Write("x")) << "a log that could not open drops lines as before";
    EXPECT_TRUE(fs::is_directory("KavrexLogs/Kavrex_0000001.Log"));
}

TEST(LogTest, FailedRotationReportsFailureUntilTheNextFileOpens)
{
    fs::create_directory("KavrexLogs");
    MakeFile(LogPath(3, ".Log"), 1000000);
    CSocLog log;
    ASSERT_TRUE(log.Open());
    // The folder gives way to a plain file: neither the folder nor a log file can be made.
    fs::rename("KavrexLogs", "moved");
    WriteFile("KavrexLogs", "in the way");
    // Each write retries the rotation, and each fails while "KavrexLogs" is a plain file.
    EXPECT_FALSE(log.Write("lost 1"));
    EXPECT_FALSE(log.Write("lost 2"));
    fs::remove("KavrexLogs");
    // Once the obstacle is gone, the retry makes the folder and a new file. That file holds only
    // the line that succeeded.
    EXPECT_TRUE(log.Write("back"));
    EXPECT_TRUE(log.IsOpen());
    EXPECT_EQ(ReadLogLines(LogPath(log.CurrentNumber(), ".Log")), std::vector<std::string>{"back"});
}

TEST(LogTest, NoFileIsNumberedPastTheLargestNumber)
{
    fs::create_directory("KavrexLogs");
    const std::string largest = "KavrexLogs/Kavrex_2147483647.Log";
    // 999998 bytes plus CRLF make exactly 1000000 bytes, so the first write must rotate past the
    // largest 32-bit number.
    WriteFile(largest, std::string(999998, 'x') + "\r\n");
    CSocLog log;
    ASSERT_TRUE(log.Open());
    EXPECT_EQ(log.CurrentNumber(), 2147483647);
    // The rotation and every later retry are refused; the reason is written once.
    for (const char* text : {"lost 1", "lost 2", "lost 3"}) EXPECT_FALSE(log.Write(text));
    EXPECT_EQ(Numbers(".Log"), std::set<int>{2147483647});
    const auto lines = ReadLogLines(largest);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1], "Журнал остановлен: за файлом номер 2147483647, наибольшим, нет следующего номера");
}

TEST(LogTest, ClosedLogDropsLines)
{
    CSocLog log;
    ASSERT_TRUE(log.Open());
    log.Write("one");
    log.Close();
    // Write after Close still returns true, but the line goes nowhere.
    EXPECT_TRUE(log.Write("after close"));
    EXPECT_EQ(ReadLogLines(LogPath(1, ".Log")), std::vector<std::string>{"one"});
}

TEST(ErrorTextTest, SuffixOfEachKindOfCode)
{
    // The registered text ends in CRLF, and the expected result shows that ending stripped.
    RegisterErrorText(-2147024894, "Файл не найден.\r\n");
    struct Case {
        int32_t code;
        int lastError;
        std::string expected;
    } cases[] = {
        {0, 2, "Ошибка 93"},
        {-1, 0, "Ошибка 93"},
        {-1, 2, "Ошибка 93: 2 (0x2) - No such file or directory"},
        {13, 0, "Ошибка 93: 13 (0xd) - Permission denied"},
        {-2147024894, 0, "Ошибка 93: -2147024894 (0x80070002) - Файл не найден."},
        {-5, 0, "Ошибка 93: -5 (0xfffffffb) - "},
    };
    // Code 0 ignores the last system error. Code -1 uses it only when it is nonzero. A positive
    // code gives the system text. Hex is printed as unsigned 32-bit, so -5 gives 0xfffffffb, and
    // an unregistered negative code gets an empty description.
    for (const auto& c : cases) {
        SetLastSystemError(c.lastError);
        EXPECT_EQ(FormatErrorText("Ошибка 93", c.code), c.expected) << c.code;
    }
}

TEST(ErrorTextTest, LogErrorHexAndCatchSites)
{
    TestLogs logs;
    SetLastSystemError(0);
    logs.bad.LogError("plain", 0);
    const uint8_t bytes[] = {0x0A, 0xFF};
    logs.bad.LogHex("x", bytes, 2);
    SetLastSystemError(2);
    CountCaught(17);
    SetLastSystemError(0);
    LogCaught(177);
    // CountCaught and LogCaught both write a line, but only CountCaught raises the error count.
    EXPECT_EQ(logs.errors.load(), 1) << "only the counting site counts";
    EXPECT_EQ(logs.ErrorLines(), (std::vector<std::string>{"plain", "x 0A FF",
                                                           "Ошибка 17: 2 (0x2) - No such file or directory",
                                                           "Ошибка 177"}));
}

TEST(LogTextTest, ControlCharactersOfOutsideTextAreEscaped)
{
    struct Case {
        std::string outside, logged;
    } cases[] = {
        {"http://h/u/a.hex", "http://h/u/a.hex"},
        {"a\r\n01.01.2025 10:00.00 forged", "a\\x0D\\x0A01.01.2025 10:00.00 forged"},
        {std::string("nul\0tab\tdel\x7f", 12), "nul\\x00tab\\x09del\\x7F"},
        {"back\\x0D", "back\\\\x0D"},  // a written escape stays distinguishable
        {"Прошивка ЖТ", "Прошивка ЖТ"},
    };
    // Each control character becomes \xHH in uppercase, and a backslash is doubled. So a CRLF
    // followed by a stamp cannot forge a new log line, and Cyrillic text passes through unchanged.
    for (const auto& c : cases) EXPECT_EQ(LogText(c.outside), c.logged) << c.outside;
}

TEST(StringLookupTest, GetStringFallbacks)
{
    EXPECT_EQ(GetString(0), "");
    // An unknown id falls back to "String" followed by the id.
    EXPECT_EQ(GetString(2147000001), "String2147000001");
    EXPECT_EQ(GetString(41083), "Ошибка loadXML");
}

TEST(LogConcurrency, EightThreadsWriteWholeLinesAcrossARotation)
{
    fs::create_directory("KavrexLogs");
    // Each written line is a 20-character stamp, 10 characters of prefix, 60 padding characters
    // and CRLF, 92 bytes in all. 12000 lines add 1104000 bytes to the 900000 already there, so
    // file 1 fills, file 2 fills, and file 3 gets the rest.
    WriteFile(LogPath(1, ".Log"), std::string(899998, 'x') + "\r\n");
    CSocLog log;
    ASSERT_TRUE(log.Open());
    constexpr int kThreads = 8, kLines = 1500;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            const std::string pad(60, static_cast<char>('a' + t));
            for (int i = 0; i < kLines; ++i) ASSERT_TRUE(log.Write(Format("t%d n%05d ", t, i) + pad));
        });
    for (auto& th : threads) th.join();
    log.Close();

    const std::regex lineRe(R"(t(\d) n(\d{5}) ([a-h])\3{59})");
    std::vector<std::vector<bool>> seen(kThreads, std::vector<bool>(kLines));
    int total = 0;
    for (int n : Numbers(".Log")) {
        const auto size = fs::file_size(LogPath(n, ".Log"));
        // Every file but the last must have crossed the limit by less than one 92-byte line, so it
        // stays within the 100-byte slack.
        if (n < *Numbers(".Log").rbegin()) {
            EXPECT_GE(size, 1000000u) << "file " << n << " rotated early";
            EXPECT_LT(size, 1000000u + 100) << "file " << n << " rotated late";
        }
        const auto lines = ReadLogLines(LogPath(n, ".Log"));
        // The first line of file 1 is the prefilled padding, not a thread's line.
        for (size_t i = (n == 1 ? 1 : 0); i < lines.size(); ++i) {
            std::smatch m;
            ASSERT_TRUE(std::regex_match(lines[i], m, lineRe)) << "file " << n << ": " << lines[i];
            const int t = std::stoi(m[1]), k = std::stoi(m[2]);
            ASSERT_EQ(m[3].str()[0], 'a' + t);
            // Each thread and index pair appears once, so no line was duplicated. The total check
            // then proves none was lost.
            EXPECT_FALSE(seen[t][k]);
            seen[t][k] = true;
            ++total;
        }
    }
    EXPECT_EQ(total, kThreads * kLines);
    EXPECT_EQ(Numbers(".Log"), (std::set<int>{1, 2, 3}));
}
