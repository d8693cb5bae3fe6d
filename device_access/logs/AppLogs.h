#pragma once
#include <atomic>
#include <cstdint>
#include <string>

class CSocLog;
class CBadLog;

// The logs and the error counter are owned by the application object; every layer reaches
// them here. Until the application installs its own, closed stand-ins drop every line.
CSocLog& SocLog();
CBadLog& BadLog();
std::atomic<int32_t>& ErrorCount();
// One more error in the counter; the status line shows the count, so a sleeping worker wakes.
void CountError();
void InstallAppLogs(CSocLog* soc, CBadLog* bad, std::atomic<int32_t>* errors);

// A catch-all site: "Ошибка <site>" with the thread's last system error, one more error counted.
void CountCaught(int site);
// The same line without counting (sites that only record).
void LogCaught(int site);

// Text of the string table; id 0 is empty, a missing id "String<id>".
std::string GetString(int id);
