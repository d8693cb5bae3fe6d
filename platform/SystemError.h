#pragma once
#include <string>

// The calling thread's last system error, set by the platform layer where a call fails
// (errno values, or the negative/library codes that have a registered text).
int LastSystemError();
void SetLastSystemError(int code);

// The message text of a code without a final line break; empty when there is none.
std::string SystemErrorText(int code);

// Gives a non-errno code (a library or server result) its message text. Thread-safe.
void RegisterErrorText(int code, std::string text);
