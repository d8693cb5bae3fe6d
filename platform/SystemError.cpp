/*
 * Keeps a per-thread last error code and a process-wide, mutex-guarded map of registered texts;
 * SystemErrorText prefers a registered text and falls back to the C library's errno description
 * for positive codes.
 */
#include "SystemError.h"

#include <cstring>
#include <map>
#include <mutex>

namespace {
// Each thread reads back only the code it set itself.
thread_local int t_lastError = 0;

std::mutex& TextsMutex()
{
    static std::mutex m;
    return m;
}

std::map<int, std::string>& Texts()
{
    static std::map<int, std::string> texts;
    return texts;
}
}  // namespace

int LastSystemError() { return t_lastError; }

void SetLastSystemError(int code) { t_lastError = code; }

void RegisterErrorText(int code, std::string text)
{
    std::lock_guard<std::mutex> g(TextsMutex());
    Texts()[code] = std::move(text);
}

std::string SystemErrorText(int code)
{
    {
        std::lock_guard<std::mutex> g(TextsMutex());
        auto it = Texts().find(code);
        if (it != Texts().end()) return it->second;
    }
    if (code > 0) {
        if (const char* s = strerrordesc_np(code)) return s;
    }
    return {};
}
