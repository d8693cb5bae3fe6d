#include "KavrexApp.h"

#include "AppLogs.h"
#include "KavrexDlg.h"
#include "MessageBoxes.h"
#include "Paths.h"
#include "QtMessageBoxes.h"
#include "QtUiBridge.h"
#include "Text.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
CKavrexApp* g_app = nullptr;
}

CKavrexApp* TheApp() { return g_app; }

void DeleteDebugTrace()
{
    DIR* d = ::opendir("DebugTrace");
    if (!d) return;
    while (const dirent* e = ::readdir(d)) {
        const std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        const std::string path = "DebugTrace/" + name;
        struct stat st {};
        if (::lstat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) ::unlink(path.c_str());
    }
    ::closedir(d);
}

CKavrexApp::CKavrexApp(std::vector<std::string> args) : m_args(std::move(args))
{
    g_app = this;
    InstallAppLogs(&m_SocLog, &m_BadLog, &m_nErrorCount);
    SetRegistry(&m_Registry);
    DeleteDebugTrace();
    m_nErrorCount = 0;
}

CKavrexApp::~CKavrexApp()
{
    // Every other thread has ended by now; the bridge goes first, then the transport, the logs last.
    if (m_bridge) m_bridge->Stop();
    m_FlashPult.Disconnect();
    SetMessageBoxes(nullptr);
    SetUiBridge(nullptr);
    m_boxes.reset();
    m_bridge.reset();
    m_SocLog.Close();
    m_BadLog.Close();
    InstallAppLogs(nullptr, nullptr, nullptr);
    SetRegistry(nullptr);
    if (g_app == this) g_app = nullptr;
}

std::string CKavrexApp::GetString(int id) { return ::GetString(id); }

std::string CKavrexApp::CommandLine(const std::vector<std::string>& args)
{
    std::string line;
    for (const auto& a : args) {
        if (!line.empty()) line += ' ';
        if (a.find(' ') != std::string::npos) line += '"' + a + '"';
        else line += a;
    }
    return line;
}

bool CKavrexApp::InitInstance()
{
    m_bridge = std::make_unique<QtUiBridge>();
    m_boxes = std::make_unique<QtMessageBoxes>(*m_bridge);
    SetUiBridge(m_bridge.get());
    SetMessageBoxes(m_boxes.get());

    m_wVersion[0] = KAVREX_VERSION_MAJOR;
    m_wVersion[1] = KAVREX_VERSION_MINOR;
    m_wVersion[2] = KAVREX_VERSION_PATCH;
    m_wVersion[3] = KAVREX_VERSION_TWEAK;
    m_strExeDir = ExeDir();
    const std::string version =
        Format(" v %d.%d.%d.%d", m_wVersion[0], m_wVersion[1], m_wVersion[2], m_wVersion[3]);
    const std::string commandLine = CommandLine(m_args);

    m_SocLog.Open();
    m_SocLog.Write("Start " + commandLine + version);
    m_BadLog.Open();
    m_Registry.Init();

    {
        CKavrexDlg dlg;
        m_pMainDlg = &dlg;
        dlg.exec();
        m_pMainDlg = nullptr;
    }
    m_bridge->Stop();
    m_SocLog.Write("Stop " + commandLine);
    return false;
}
