#pragma once
#include <string>
#include <string_view>

// Outside text (catalogue URLs and names, device page names, server texts) as it may enter
// a log line: control characters and the backslash become "\xHH" and "\\", so such a text
// can neither break the line nor forge a time-stamped one.
std::string LogText(std::string_view outside);
