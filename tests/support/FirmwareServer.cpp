/*
 * Starts the firmware server helper and tinyproxy as child processes over files in the test's
 * current folder. FirmwareServer serves "www", learns its port from the first line the server
 * prints, can add files, and builds the firmware catalogue by running the catalogue generator.
 * Requests turns the server's log into one string per line. TinyProxy writes its own configuration
 * on a free port and waits until that port accepts connections. ClearProxyEnvironment removes
 * proxy variables in both cases.
 */
#include "FirmwareServer.h"

#include "TestServices.h"

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <unistd.h>

namespace {
std::string CurrentFolder()
{
    char buf[PATH_MAX];
    return ::getcwd(buf, sizeof buf) ? std::string(buf) : std::string(".");
}

// Servers of one test share "www"; each keeps its own request log and certificate.
std::string OwnName(const char* stem)
{
    // The count runs across the whole test process; each test has a fresh folder, so names stay
    // unique within it.
    static int servers = 0;
    return CurrentFolder() + "/" + stem + "-" + std::to_string(++servers);
}
}  // namespace

FirmwareServer::FirmwareServer(const std::map<std::string, std::string>& rules, bool tls)
    : m_root(CurrentFolder() + "/www"), m_log(OwnName("fwserver") + ".log"), m_tls(tls)
{
    std::filesystem::create_directories(m_root + "/upload/firmware");
    std::vector<std::string> argv = {KAVREX_FWSERVER, "--root", m_root, "--log", m_log, "--lifetime", "90"};
    if (tls) {
        // The ".log" ending is swapped for ".pem": "fwserver-2.log" gives "fwserver-2.pem".
        m_cert = m_log.substr(0, m_log.size() - 4) + ".pem";
        argv.insert(argv.end(), {"--tls", "self-signed", "--cert-out", m_cert});
    }
    for (const auto& [path, behaviour] : rules) {
        argv.push_back("--rule");
        argv.push_back(path + "=" + behaviour);
    }
    m_process = std::make_unique<ChildProcess>(argv);
    const std::string line = m_process->ReadLine(10000);
    // A missing line within 10 s leaves port 0, which Started() reports as false.
    m_port = line.empty() ? 0 : std::atoi(line.c_str());
}

std::string FirmwareServer::Base() const
{
    return (m_tls ? "https://127.0.0.1:" : "http://127.0.0.1:") + std::to_string(m_port);
}

void FirmwareServer::AddFile(const std::string& path, const std::string& bytes) const
{
    const std::filesystem::path p = m_root + path;
    std::filesystem::create_directories(p.parent_path());
    WriteFile(p.string(), bytes);
}

bool FirmwareServer::WriteCatalogue(const std::vector<std::string>& tableLines) const
{
    std::string table;
    for (const auto& l : tableLines) table += l + "\n";
    // The table goes to the test's folder outside "www", so the server never serves it.
    const std::string tablePath = CurrentFolder() + "/catalogue.tsv";
    WriteFile(tablePath, table);
    const std::string dir = m_root + "/upload/firmware";
    // The catalogue carries absolute URLs built from Base(), so it belongs to this server's port
    // and scheme.
    return RunProgram({KAVREX_FWCATALOG, "--table", tablePath, "--images", dir, "--base",
                       Base() + "/upload/firmware", "--out", dir + "/firmware.xml"}) == 0;
}

std::vector<std::string> FirmwareServer::Requests() const
{
    std::vector<std::string> lines;
    const std::string all = ReadFile(m_log);
    size_t pos = 0;
    while (pos < all.size()) {
        size_t end = all.find('\n', pos);
        if (end == std::string::npos) end = all.size();
        lines.push_back(all.substr(pos, end - pos));
        // A final newline ends the loop with no empty entry: "a\nb\n" gives "a" and "b", and an
        // empty log gives no lines.
        pos = end + 1;
    }
    return lines;
}

TinyProxy::TinyProxy() : m_log(CurrentFolder() + "/tinyproxy.log")
{
    const int port = FreeLoopbackPort();
    const std::string conf = CurrentFolder() + "/tinyproxy.conf";
    WriteFile(conf, "Port " + std::to_string(port) +
                        "\nListen 127.0.0.1\nTimeout 30\nMaxClients 20\nAllow 127.0.0.1\n"
                        "LogLevel Connect\nLogFile \"" + m_log + "\"\n");
    m_process = std::make_unique<ChildProcess>(std::vector<std::string>{KAVREX_TINYPROXY, "-d", "-c", conf});
    // m_port is set only if the proxy accepts connections within 10 s, so Started() shows whether
    // it is listening.
    if (m_process->Started() && WaitForPort(port, 10000)) m_port = port;
}

std::string TinyProxy::Address() const { return "127.0.0.1:" + std::to_string(m_port); }

std::string TinyProxy::Log() const { return ReadFile(m_log); }

void ClearProxyEnvironment()
{
    for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY",
                             "no_proxy", "NO_PROXY"})
        ::unsetenv(name);
}
