/*
 * Checks the small platform pieces one behaviour at a time: Event's reset kinds and timed waits,
 * ChangeSignal's count-based wait, OwnerLock's owner record, NamedLock between objects, threads
 * and forked processes, the per-thread last error and its texts, charset conversion and text
 * filling, string table fallbacks, and path mapping. Thread tests sleep briefly so waiters are
 * blocked before the signal comes. Process tests fork a child that only tries the lock and reports
 * through its exit status or a pipe.
 */
#include "ChangeSignal.h"
#include "Clock.h"
#include "Event.h"
#include "NamedLock.h"
#include "OwnerLock.h"
#include "Paths.h"
#include "StringTable.h"
#include "SystemError.h"
#include "Text.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <clocale>
#include <csignal>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

TEST(EventTest, AutoResetLetsOneWaiterThroughPerSet)
{
    // Created set: the first zero-time wait takes the signal and clears it.
    Event e(Event::Kind::AutoReset, true);
    EXPECT_TRUE(e.Wait(0));
    EXPECT_FALSE(e.Wait(0)) << "an auto-reset event clears itself on a successful wait";
    e.Set();
    EXPECT_TRUE(e.IsSet());
    EXPECT_TRUE(e.Wait(10));
    EXPECT_FALSE(e.IsSet());
}

TEST(EventTest, ManualResetStaysSignalledUntilReset)
{
    Event e(Event::Kind::ManualReset, false);
    // A manual event that starts clear times out after 20 ms.
    EXPECT_FALSE(e.Wait(20));
    e.Set();
    EXPECT_TRUE(e.Wait(0));
    EXPECT_TRUE(e.Wait(0));
    e.Reset();
    EXPECT_FALSE(e.Wait(0));
}

TEST(EventConcurrency, InfiniteWaitEndsWhenAnotherThreadSets)
{
    // The 20 ms sleep lets all four threads block in an untimed Wait; woke still being 0 shows
    // none passed before Set.
    Event e(Event::Kind::ManualReset);
    std::atomic<int> woke{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 4; ++i)
        waiters.emplace_back([&] {
            e.Wait();
            woke.fetch_add(1);
        });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(woke.load(), 0);
    e.Set();
    for (auto& t : waiters) t.join();
    EXPECT_EQ(woke.load(), 4) << "a manual-reset Set releases every waiter";
}

// A change that comes between a waiter's look and its wait is not lost, and every waiter sees it.
TEST(ChangeSignalConcurrency, NoChangeIsLostBetweenTheLookAndTheWait)
{
    ChangeSignal s;
    // WaitChange compares against this count, so a Notify made after reading it makes even a
    // zero-timeout wait return true.
    const uint64_t seen = s.Count();
    EXPECT_FALSE(s.WaitChange(seen, 20)) << "nothing changed";
    s.Notify();
    EXPECT_TRUE(s.WaitChange(seen, 0)) << "notified after the look, before the wait";
    EXPECT_NE(s.Count(), seen);

    const uint64_t now = s.Count();
    std::atomic<int> woke{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 3; ++i)
        waiters.emplace_back([&] {
            // The 60000 ms timeout is far beyond the 20 ms sleep, so a false result would mean the
            // Notify was missed.
            if (s.WaitChange(now, 60000)) woke.fetch_add(1);
        });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    s.Notify();
    for (auto& t : waiters) t.join();
    EXPECT_EQ(woke.load(), 3);
}

TEST(EventTest, TimedWaitTakesAboutItsTime)
{
    Event e(Event::Kind::AutoReset);
    // TickMs counts milliseconds; the bound of 45 leaves 5 ms of slack below the 50 ms timeout.
    const uint64_t start = TickMs();
    EXPECT_FALSE(e.Wait(50));
    EXPECT_GE(TickMs() - start, 45u);
}

TEST(OwnerLockConcurrency, RecordsItsOwnerAndExcludes)
{
    OwnerLock lock;
    EXPECT_EQ(lock.Owner(), 0);
    // inside and maxInside are plain ints changed only under the lock; if two threads were ever
    // inside together, maxInside would reach 2.
    int inside = 0, maxInside = 0;
    std::vector<std::thread> threads;
    for (int owner = 1; owner <= 3; ++owner)
        threads.emplace_back([&, owner] {
            for (int i = 0; i < 500; ++i) {
                // Guard locks with the given owner number and unlocks at the end of each loop
                // pass, after which Owner reads 0.
                OwnerLock::Guard g(lock, owner);
                EXPECT_EQ(lock.Owner(), owner);
                maxInside = std::max(maxInside, ++inside);
                --inside;
            }
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(maxInside, 1);
    EXPECT_EQ(lock.Owner(), 0);
}

TEST(OwnerLockTest, TryLockFailsWhileAnotherThreadHolds)
{
    OwnerLock lock;
    // TryLock from another thread fails while owner 2 holds the lock and succeeds once it is
    // unlocked.
    lock.Lock(2);
    std::thread([&] { EXPECT_FALSE(lock.TryLock(1)); }).join();
    lock.Unlock();
    std::thread([&] {
        EXPECT_TRUE(lock.TryLock(1));
        lock.Unlock();
    }).join();
}

TEST(NamedLockTest, ConflictsInsideOneProcessAndAcrossProcesses)
{
    // The pid keeps names from concurrent test runs apart.
    const std::string name = "Global\\kavrex-test:" + std::to_string(::getpid());
    NamedLock a(name), b(name), other(name + "x");
    ASSERT_TRUE(a.TryLock());
    EXPECT_FALSE(b.TryLock()) << "a second holder in the same process must be refused";
    EXPECT_TRUE(other.TryLock()) << "different names are different locks";

    // The child exits with 1 only if it wrongly got the lock; _exit ends it without running the
    // copied process's exit handlers.
    const pid_t child = ::fork();
    if (child == 0) {
        NamedLock c(name);
        _exit(c.TryLock() ? 1 : 0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_EQ(WEXITSTATUS(status), 0) << "another process must not get the lock";

    // After Unlock, a second object in the same process can take the name.
    a.Unlock();
    EXPECT_TRUE(b.TryLock());
}

TEST(NamedLockTest, LockDiesWithItsProcess)
{
    const std::string name = "kavrex-dies-" + std::to_string(::getpid());
    // The pipe makes the parent wait until the child holds the lock, so the parent's TryLock
    // cannot run first.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        NamedLock c(name);
        const char ok = c.TryLock() ? '1' : '0';
        (void)::write(ready[1], &ok, 1);
        ::pause();
        _exit(0);
    }
    char got = 0;
    ASSERT_EQ(::read(ready[0], &got, 1), 1);
    ASSERT_EQ(got, '1');
    NamedLock mine(name);
    // The paused child still holds the lock, so this attempt must fail.
    EXPECT_FALSE(mine.TryLock());
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    EXPECT_TRUE(mine.TryLock()) << "the kernel releases the lock of a dead process";
    ::close(ready[0]);
    ::close(ready[1]);
}

TEST(NamedLockTest, NamesMapToDistinctPlainFileNames)
{
    // Names with a slash or .. must become single file names; a/b and a_b differing shows the
    // slash is not mapped to a plain underscore.
    const std::string a = NamedLock::PathFor("a/b"), b = NamedLock::PathFor("a_b"), c = NamedLock::PathFor("../x");
    EXPECT_NE(a, b);
    for (const auto& p : {a, b, c}) {
        // rfind gives npos when there is no slash, and npos + 1 wraps to 0, so the whole path is
        // then the base name.
        const auto base = p.substr(p.rfind('/') + 1);
        EXPECT_EQ(base.find(".."), std::string::npos) << p;
    }
}

TEST(SystemErrorTest, LastErrorIsPerThread)
{
    // The new thread starts at 0, and its own set does not reach the main thread's 5.
    SetLastSystemError(5);
    std::thread([] {
        EXPECT_EQ(LastSystemError(), 0);
        SetLastSystemError(7);
    }).join();
    EXPECT_EQ(LastSystemError(), 5);
}

TEST(SystemErrorTest, TextsOfErrnoAndRegisteredCodes)
{
    // errno values get the C library's text; unknown codes give an empty string until
    // RegisterErrorText gives them one.
    EXPECT_EQ(SystemErrorText(ENOENT), "No such file or directory");
    EXPECT_EQ(SystemErrorText(99999), "");
    EXPECT_EQ(SystemErrorText(-77), "");
    RegisterErrorText(-77, "Сервер недоступен");
    EXPECT_EQ(SystemErrorText(-77), "Сервер недоступен");
}

TEST(TextTest, Cp1251RoundTrip)
{
    const std::string cp = "\xCB\xE8\xF4\xF2 1";  // "Лифт 1"
    EXPECT_EQ(Cp1251ToUtf8(cp), "Лифт 1");
    EXPECT_EQ(Utf8ToCp1251("Лифт 1"), cp);
}

TEST(TextTest, UnmappableCharactersBecomeQuestionMarks)
{
    // A character present in the target maps to its byte; the four-byte character has none and
    // becomes a single ?.
    EXPECT_EQ(Utf8ToCp1251("a\xE2\x82\xAC" "b\xF0\x9F\x98\x80" "c"), "a\x88" "b?c");
    // An invalid UTF-8 byte in the input is replaced by ? as well.
    EXPECT_EQ(ConvertCharset("x\xFFy", "UTF-8", "CP1251"), "x?y");
    EXPECT_EQ(ConvertCharset("Ж", "UTF-8", "ASCII"), "?");
}

TEST(TextTest, NarrowCharsetOfTheCLocaleIsUtf8)
{
    // LC_CTYPE is saved and restored so the C locale set here does not reach later tests.
    const std::string saved = std::setlocale(LC_CTYPE, nullptr);
    std::setlocale(LC_CTYPE, "C");
    EXPECT_EQ(NarrowCharset(), "UTF-8");
    EXPECT_EQ(Utf8ToNarrow("Лифт"), "Лифт");
    std::setlocale(LC_CTYPE, saved.c_str());
}

TEST(TextTest, FormatGrowsAsNeeded)
{
    EXPECT_EQ(Format("%d:%d:%d", 1, 2, 3), "1:2:3");
    // A 5000-character result must come back whole, however long the formatted output is.
    EXPECT_EQ(Format("%s", std::string(5000, 'x').c_str()).size(), 5000u);
    EXPECT_EQ(Format("%s", ""), "");
}

TEST(TextTest, FillTextTakesItsArgumentsInOrderAndNeverFormats)
{
    struct Case {
        const char* templ;
        std::initializer_list<std::string> args;
        const char* filled;
    } cases[] = {
        {"%s элемента %s", {"Ошибка", "LIFT"}, "Ошибка элемента LIFT"},
        {"Страница %d, фрагмент %d", {"3", "17"}, "Страница 3, фрагмент 17"},
        {"%d:%s", {"1", "a"}, "1:a"},
        {"%s and %s", {"one"}, "one and %s"},   // a place without an argument stays
        {"no places", {"x"}, "no places"},       // an extra argument is dropped
        {"%n %x %% %", {"a"}, "%n %x %% %"},     // other directives are plain text
        {"%s", {"%d %s"}, "%d %s"},              // arguments are not filled again
    };
    // Only %s and %d are places, filled left to right with the arguments as given.
    for (const auto& c : cases) EXPECT_EQ(FillText(c.templ, c.args), c.filled) << c.templ;
}

TEST(StringTableTest, LookupsAndTheirTwoFallbacks)
{
    // Find gives nullopt for an id with no entry; the two fallbacks then give S or String followed
    // by the number, and TextOrString gives an empty string for 0.
    EXPECT_EQ(StringTable::Find(41077), std::optional<std::string>("Ошибка при чтении"));
    EXPECT_EQ(StringTable::Find(2147000000), std::nullopt);
    EXPECT_EQ(StringTable::TextOrS(42013), "S42013");
    EXPECT_EQ(StringTable::TextOrString(2147000000), "String2147000000");
    EXPECT_EQ(StringTable::TextOrString(0), "");
    EXPECT_EQ(StringTable::TextOrS(41077), "Ошибка при чтении");
}

TEST(PathsTest, WindowsPathsMapToTheCurrentFolder)
{
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {".\\Kavrex.cfg", "./Kavrex.cfg"},
        {".\\firmwares\\", "./firmwares/"},
        {"\\..\\Halvex\\Halvex.Xml", "./../Halvex/Halvex.Xml"},
        {"KavrexLogs", "KavrexLogs"},
        {"DebugTrace\\x.txt", "DebugTrace/x.txt"},
        {"", ""},
    };
    // Backslashes become slashes, and a leading backslash gets a dot in front so the path stays
    // relative to the current folder; an empty path stays empty.
    for (const auto& c : cases) EXPECT_EQ(MapPath(c.in), c.out) << c.in;
}

TEST(PathsTest, ExeDirIsTheFolderOfThisProgram)
{
    // ExeDir ends in a slash, and the running test binary must be executable there; JoinPath adds
    // a slash only when the first part lacks one.
    const std::string dir = ExeDir();
    ASSERT_FALSE(dir.empty());
    EXPECT_EQ(dir.back(), '/');
    EXPECT_EQ(::access((dir + "test_platform").c_str(), X_OK), 0) << dir;
    EXPECT_EQ(JoinPath("a/", "b"), "a/b");
    EXPECT_EQ(JoinPath("a", "b"), "a/b");
}
