#include "KavrexCfg.h"

#include "AppLogs.h"
#include "Paths.h"

#include <fstream>

namespace {
void ReadSetting(const char* wanted, std::string& value, int site)
{
    try {
        std::ifstream in(MapPath(".\\Kavrex.cfg"), std::ios::binary);
        if (!in) return;
        std::string line;
        while (std::getline(in, line)) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            const auto colon = line.find(':');
            if (colon == std::string::npos) continue;
            if (line.compare(0, colon, wanted) == 0 && colon == std::char_traits<char>::length(wanted))
                value = line.substr(colon + 1);
        }
    } catch (...) {
        CountCaught(site);
    }
}
}  // namespace

void ReadProxySetting(std::string& proxy) { ReadSetting("proxy", proxy, 89); }

void ReadServerSetting(std::string& server) { ReadSetting("server", server, 89); }

std::string CatalogueUrl()
{
    std::string server = kDefaultFirmwareServer;
    ReadServerSetting(server);
    while (!server.empty() && server.back() == '/') server.pop_back();
    return server + kCataloguePath;
}
