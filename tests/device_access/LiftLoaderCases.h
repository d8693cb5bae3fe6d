/*
 * Holds the lift-unit loader's page-command test cases, written once. A LiftCarriage supplies the
 * loader, its update info, the IAP timing and what the device recorded. Its Image helper also
 * writes firmware files with catalogue entries. LiftCaseEnv pairs a carriage with the recording
 * services and runs one page command to its end. Each case in lift_cases drives that environment.
 * kLiftLoaderCases lists the cases by name for a parametrised test, with LiftLoaderCaseName as its
 * name generator. Every case but the lock case starts with Init.
 */
#pragma once
// The lift-unit loader's page-command cases, written once and run over both carriages: the
// in-process fake network (tests/device_access) and the simulated dispatch complex on the bus
// (tests/update). Each carriage tells what the device itself saw: its IAP requests, their
// times and its flash.
#include "FirmwareEntry.h"
#include "IapTiming.h"
#include "LiftDevice.h"
#include "LiftLoader.h"
#include "MessageBoxes.h"
#include "NamedLock.h"
#include "PageSupport.h"
#include "Slot.h"
#include "TestServices.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <memory>
#include <ostream>
#include <string>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

class LiftCarriage {
public:
    virtual ~LiftCarriage() = default;
    virtual CLiftLoader& Loader() = 0;
    virtual LiftUpdateInfo& Info() = 0;
    virtual IapTiming Timing() const = 0;
    // The device's n-th IAP request (1-based, resends counted) meets a fault, named as in the
    // simulator's scenarios ("silence", "error" "5", ...).
    virtual void SetFault(int request, const std::string& kind, const std::string& value = {}) = 0;
    // Counts every IAP request the device saw, resends included.
    virtual int Requests() = 0;
    virtual std::vector<int64_t> RequestTimes() = 0;
    virtual std::vector<uint8_t> PageData(int page) = 0;

    // An image file of n bytes whose bytes count up, with its catalogue entry.
    FirmwareEntry* Image(const std::string& path, int n)
    {
        std::string bytes(static_cast<size_t>(n), '\0');
        // Each byte is (i * 13 + 5) & 0xFF, so bytes 0, 1 and 2 are 5, 18 and 31. Neighbouring
        // bytes differ, so a dropped or shifted fragment changes the flash that PageData returns.
        for (int i = 0; i < n; ++i) bytes[static_cast<size_t>(i)] = static_cast<char>((i * 13 + 5) & 0xFF);
        WriteFile(path, bytes);
        // The carriage owns the entries, so the returned pointer lives as long as the carriage.
        m_entries.push_back(std::make_unique<FirmwareEntry>());
        m_entries.back()->m_strLocalPath = path;
        m_entries.back()->m_nSize = n;
        return m_entries.back().get();
    }

private:
    std::vector<std::unique_ptr<FirmwareEntry>> m_entries;
};

// What a case runs against: the carriage and the recording services of the test.
struct LiftCaseEnv {
    LiftCarriage& carriage;
    TestLogs& logs;
    RecordingTaskWindow& window;
    RecordingMessageBoxes& boxes;

    std::string Address() { return carriage.Info().m_liftAddress.ToString(); }
    // Clears the failed flag first, since only a failure sets it. It then starts the command and
    // waits up to 60000 ms for the page to go idle. The command counts as successful when the flag
    // is still 0 afterwards. Init and Refresh run on page 0.
    template <class Start>
    bool Run(int page, Start start)
    {
        carriage.Info().m_bFailed = 0;
        start();
        EXPECT_TRUE(WaitIdle(carriage.Loader().m_pages[page], 60000));
        return !carriage.Info().m_bFailed;
    }
    bool Init() { return Run(0, [&] { carriage.Loader().StartInit(); }); }
    bool Refresh() { return Run(0, [&] { carriage.Loader().StartRefresh(); }); }
    bool Erase(int page) { return Run(page, [&] { carriage.Loader().StartErase(page); }); }
    bool Load(int page, FirmwareEntry* entry)
    {
        carriage.Info().m_pLoadEntry = entry;
        carriage.Info().m_nTargetPage = page;
        return Run(page, [&] { carriage.Loader().StartLoad(); });
    }
};

namespace lift_cases {
inline void SilentRequestIsSentOnceAndResentFourTimes(LiftCaseEnv& e)
{
    ASSERT_TRUE(e.Init()) << e.window.LastText(2);
    // Ten silent requests are more than the erase can send, so every attempt goes unanswered.
    for (int i = 1; i <= 10; ++i) e.carriage.SetFault(i, "silence");
    const uint64_t start = TickMs();
    EXPECT_FALSE(e.Erase(2));
    // Five attempts each wait the full request time: with a 1000 ms wait, at least 5000 ms.
    EXPECT_GE(TickMs() - start, 5u * static_cast<uint64_t>(e.carriage.Timing().nRequestWaitMs));
    EXPECT_EQ(e.carriage.Requests(), 5);
    EXPECT_EQ(e.window.LastText(2), "Нет ответа на запрос очистки страницы 2");
    // On failure the mode returns to 0, the error line is logged and the page lock is released.
    EXPECT_EQ(e.carriage.Info().m_nMode, 0);
    EXPECT_TRUE(Contains(e.logs.ErrorLines(), "Отчистка и загрузка прошивки в ЖТ " + e.Address() +
                                                  " не удались, Нет ответа на запрос очистки страницы 2"));
    EXPECT_FALSE(e.carriage.Loader().m_pages[2].IsLocked());
}

inline void EveryDeviceErrorCodeGivesItsText(LiftCaseEnv& e)
{
    ASSERT_TRUE(e.Init()) << e.window.LastText(2);
    for (int code = 1; code <= 12; ++code) {
        // The fault goes on the next request the device will see. One request per erase is
        // expected, because an error answer ends the wait without a resend.
        const int next = e.carriage.Requests() + 1;
        e.carriage.SetFault(next, "error", std::to_string(code));
        EXPECT_FALSE(e.Erase(2)) << code;
        EXPECT_EQ(e.window.LastText(2), "Отладка: 1") << code;
        EXPECT_EQ(e.carriage.Requests(), next) << "an error answer ends the wait";
        // The log text takes kDeviceErrorTexts[code] for codes 1 to 12, so that table needs
        // entries up to index 12.
        const std::string line = "Очистка страницы произошла с ошибкой (" + std::to_string(code) + ") " + kDeviceErrorTexts[code];
        EXPECT_TRUE(Contains(e.logs.ErrorLines(), line)) << line;
    }
}

inline void VoiceLinkHoldsTheResendAndCountsNoAttempt(LiftCaseEnv& e)
{
    ASSERT_TRUE(e.Init()) << e.window.LastText(2);
    const int linkMs = 400;
    // Request 1 meets a 400 ms voice link. The resend waits for the link to end and is not counted
    // as an attempt, so 1 + 1 + 4 silent resends gives 6.
    e.carriage.SetFault(1, "voice-link", std::to_string(linkMs));
    for (int i = 2; i <= 10; ++i) e.carriage.SetFault(i, "silence");
    EXPECT_FALSE(e.Erase(2));
    // The request, its resend once the link ended, then four resends: six, not five.
    EXPECT_EQ(e.carriage.Requests(), 6);
    const std::vector<int64_t> times = e.carriage.RequestTimes();
    ASSERT_GE(times.size(), 2u);
    const int64_t held = times[1] - times[0];
    // The gap between the first two requests is at least the link time less 20 ms, and less than
    // the link time plus one request wait.
    EXPECT_GE(held, linkMs - 20);
    EXPECT_LT(held, linkMs + e.carriage.Timing().nRequestWaitMs);
    // After the link the slot's m_bGGS is clear and CPage::s_hOffGGS is set.
    EXPECT_FALSE(e.carriage.Loader().GetSlot()->m_bGGS);
    EXPECT_TRUE(CPage::s_hOffGGS.IsSet());
}

// Answers that do not answer the request: the wait goes on and the request is sent again.
inline void AnswersForAnotherRequestAreWaitedPast(LiftCaseEnv& e)
{
    ASSERT_TRUE(e.Init()) << e.window.LastText(2);
    const struct {
        const char* fault;
        const char* value;
        int requests;  // the erase's IAP requests: with a resend 3, else 2 (erase, descriptor)
    } faults[] = {{"incomplete", "", 3}, {"wrong-page", "", 3}, {"wrong-kind", "", 3},
                  // An error for another page is not this page's error.
                  {"error-other-page", "6", 3}, {"duplicate", "", 2}};
    for (const auto& f : faults) {
        const int before = e.carriage.Requests();
        // Each fault hits the first request of that erase, and the erase still succeeds. The
        // table's count is the number of requests that erase took.
        e.carriage.SetFault(before + 1, f.fault, f.value);
        EXPECT_TRUE(e.Erase(2)) << f.fault << ": " << e.window.LastText(2);
        EXPECT_EQ(e.carriage.Requests() - before, f.requests) << f.fault;
    }
}

inline void StaleAcknowledgementIsWaitedPastJumpingOneFails(LiftCaseEnv& e)
{
    ASSERT_TRUE(e.Init()) << e.window.LastText(2);
    ASSERT_TRUE(e.Erase(2)) << e.window.LastText(2);
    FirmwareEntry* entry = e.carriage.Image("image.bin", 128);
    // Fragment 1 is acknowledged as 1 again: the timeout resends it and the device
    // acknowledges 2.
    int base = e.carriage.Requests();
    // A negative offset on the second request of the load is retried and the load completes. The
    // page then holds exactly the image file's bytes, and the load uses seven requests.
    e.carriage.SetFault(base + 2, "ack-offset", "-1");
    ASSERT_TRUE(e.Load(2, entry)) << e.window.LastText(2);
    const std::string bytes = ReadFile("image.bin");
    EXPECT_EQ(e.carriage.PageData(2), std::vector<uint8_t>(bytes.begin(), bytes.end()));
    EXPECT_EQ(e.carriage.Requests() - base, 4 + 1 + 2);

    ASSERT_TRUE(e.Erase(2));
    base = e.carriage.Requests();
    // A forward jump on the first request fails the load with the fragmentation text and leaves
    // mode 1.
    e.carriage.SetFault(base + 1, "ack-offset", "1");
    EXPECT_FALSE(e.Load(2, entry));
    EXPECT_EQ(e.window.LastText(2), "Нарушение фрагментации данных - ожидаемый номер фрагмента 1, полученный 2");
    EXPECT_EQ(e.carriage.Info().m_nMode, 1);
    EXPECT_TRUE(Contains(e.logs.ErrorLines(), "Загрузка прошивки в ЖТ " + e.Address() + " не удалась, Нарушение фрагментации"));
}

inline void DistortedModuleParametersFailTheRefresh(LiftCaseEnv& e)
{
    ASSERT_TRUE(e.Init()) << e.window.LastText(2);
    // Request 1 is the page state, 2 the module parameters.
    e.carriage.SetFault(2, "distort", "0");
    EXPECT_FALSE(e.Refresh());
    EXPECT_EQ(e.window.LastText(2), "Отладка: 1");
    EXPECT_TRUE(Contains(e.logs.ErrorLines(), "Сообщение с обобщенными параметрами модуля IAP искажено"));
    EXPECT_EQ(e.carriage.Info().m_nMode, 3);
    EXPECT_TRUE(Contains(e.logs.ErrorLines(), "Инициализация страниц в ЖТ " + e.Address() + " не удались, Отладка: 1"));
}

// A forked child takes an exclusive flock on the page's lock file and reports 'y' through one
// pipe. It then holds the lock until the parent writes to the other pipe. Meanwhile both erase and
// load must refuse at once: no worker thread, the failed flag set, two information boxes, and no
// request reaching the device.
inline void PageLockedBySecondProcessIsBusy(LiftCaseEnv& e)
{
    CLiftLoader& l = e.carriage.Loader();
    const std::string path = NamedLock::PathFor(l.m_pages[2].GetLockName());
    int toParent[2], toChild[2];
    ASSERT_EQ(pipe(toParent), 0);
    ASSERT_EQ(pipe(toChild), 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        const int fd = ::open(path.c_str(), O_RDWR | O_CREAT, 0600);
        // LOCK_NB makes the child answer 'n' instead of blocking if the lock cannot be taken.
        char c = (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0) ? 'y' : 'n';
        (void)!::write(toParent[1], &c, 1);
        (void)!::read(toChild[0], &c, 1);
        _exit(0);
    }
    char c = 0;
    ASSERT_EQ(::read(toParent[0], &c, 1), 1);
    ASSERT_EQ(c, 'y');
    e.carriage.Info().m_pLoadEntry = e.carriage.Image("image.bin", 64);
    e.carriage.Info().m_nTargetPage = 2;
    for (int round = 0; round < 2; ++round) {
        e.carriage.Info().m_bFailed = 0;
        // Round 0 tries an erase and round 1 a load of the 64-byte image.
        round == 0 ? l.StartErase(2) : l.StartLoad();
        EXPECT_EQ(l.m_pages[2].m_dwThreadId, 0u);
        EXPECT_EQ(e.carriage.Info().m_bFailed, 1);
    }
    EXPECT_EQ(e.boxes.Texts(), (std::vector<std::string>{"Страница занята", "Страница занята"}));
    EXPECT_EQ(e.boxes.Boxes()[0].type, unsigned(MB_OK | MB_ICONINFORMATION));
    EXPECT_EQ(e.carriage.Requests(), 0);
    (void)!::write(toChild[1], &c, 1);
    // The child exits after the write and its lock goes with it. Init and erase then succeed.
    waitpid(pid, nullptr, 0);
    // Once the other process is gone the page is free again.
    ASSERT_TRUE(e.Init());
    EXPECT_TRUE(e.Erase(2));
}
}  // namespace lift_cases

// Pairs a case's name with its function, one entry per test parameter.
struct LiftLoaderCase {
    const char* name;
    void (*run)(LiftCaseEnv&);
};
// Lets gtest print a parameter by its name instead of its bytes.
inline void PrintTo(const LiftLoaderCase& c, std::ostream* os) { *os << c.name; }

// Stringizes the function name, so the name in the table always matches lift_cases.
#define KAVREX_LIFT_CASE(name) LiftLoaderCase{#name, &lift_cases::name}
inline const LiftLoaderCase kLiftLoaderCases[] = {
    KAVREX_LIFT_CASE(SilentRequestIsSentOnceAndResentFourTimes),
    KAVREX_LIFT_CASE(EveryDeviceErrorCodeGivesItsText),
    KAVREX_LIFT_CASE(VoiceLinkHoldsTheResendAndCountsNoAttempt),
    KAVREX_LIFT_CASE(AnswersForAnotherRequestAreWaitedPast),
    KAVREX_LIFT_CASE(StaleAcknowledgementIsWaitedPastJumpingOneFails),
    KAVREX_LIFT_CASE(DistortedModuleParametersFailTheRefresh),
    KAVREX_LIFT_CASE(PageLockedBySecondProcessIsBusy),
};
#undef KAVREX_LIFT_CASE

// Uses the case name as the test name suffix, which gtest accepts only from letters, digits and
// underscores.
inline std::string LiftLoaderCaseName(const testing::TestParamInfo<LiftLoaderCase>& i) { return i.param.name; }
