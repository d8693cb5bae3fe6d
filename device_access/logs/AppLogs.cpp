/*
 * Logs and the error counter are reached through atomic pointers that start at this file's own
 * objects and are swapped by InstallAppLogs. Counting an error also wakes the worker.
 */
#include "AppLogs.h"

#include "BadLog.h"
#include "SocLog.h"
#include "StringTable.h"
#include "WorkerWake.h"

namespace {
CSocLog g_standInSoc;
CBadLog g_standInBad;
std::atomic<int32_t> g_standInErrors{0};

std::atomic<CSocLog*> g_soc{&g_standInSoc};
std::atomic<CBadLog*> g_bad{&g_standInBad};
std::atomic<std::atomic<int32_t>*> g_errors{&g_standInErrors};
}  // namespace

CSocLog& SocLog() { return *g_soc.load(); }
CBadLog& BadLog() { return *g_bad.load(); }
std::atomic<int32_t>& ErrorCount() { return *g_errors.load(); }

void InstallAppLogs(CSocLog* soc, CBadLog* bad, std::atomic<int32_t>* errors)
{
    // A null argument puts this file's own object back, so the accessors always dereference a
    // valid pointer.
    g_soc.store(soc ? soc : &g_standInSoc);
    g_bad.store(bad ? bad : &g_standInBad);
    g_errors.store(errors ? errors : &g_standInErrors);
}

void LogCaught(int site) { BadLog().LogError("Ошибка " + std::to_string(site), -1); }

void CountError()
{
    ErrorCount().fetch_add(1);
    WorkerWake().Notify();
}

void CountCaught(int site)
{
    LogCaught(site);
    CountError();
}

std::string GetString(int id)
{
    std::string text;
    try {
        // If the table lookup throws, the text stays empty and the error is counted under site 93.
        text = StringTable::TextOrString(id);
    } catch (...) {
        CountCaught(93);
    }
    return text;
}
