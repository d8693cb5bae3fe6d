#pragma once
#include <cstddef>
#include <string>

// ".\Kavrex.cfg": lines of a name, ':' and a value, both as they stand (a trailing CR is
// dropped). A later line of a name replaces an earlier one; other lines are skipped, and so
// is a line longer than kMaxCfgLine bytes (with a line in the error log). Anything but a
// regular file (a FIFO, a folder) counts as no file.
inline constexpr size_t kMaxCfgLine = 4096;

// The "proxy" value; left unchanged without the file or the line.
void ReadProxySetting(std::string& proxy);
// The "server" value: the firmware server's base URL; left unchanged likewise.
void ReadServerSetting(std::string& server);

// Used when ".\Kavrex.cfg" names no server: a reserved name that never resolves.
inline constexpr const char* kDefaultFirmwareServer = "https://firmware.invalid";
inline constexpr const char* kCataloguePath = "/upload/firmware/firmware.xml";
// The catalogue's URL on the server of ".\Kavrex.cfg" (or the default).
std::string CatalogueUrl();
