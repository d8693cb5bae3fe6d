/*
 * Runs the application's life. The constructor hooks the logs and the registry into global access
 * and clears DebugTrace. Begin creates the GUI bridge, the message boxes, the logs, the registry
 * and the loaders; OpenWindow builds the main dialog; End tears these down in order and writes the
 * Stop line. InitInstance joins these steps around the modal loop, and Run turns its outcome into
 * an exit status. Flags keep Begin and End to one run each, and stop signals close the open boxes
 * and dialogs so that their modal loops return.
 */
#include "KavrexApp.h"

#include "AppLogs.h"
#include "DeviceLoaders.h"
#include "KavrexDlg.h"
#include "LogText.h"
#include "MessageBoxes.h"
#include "Paths.h"
#include "QtMessageBoxes.h"
#include "QtUiBridge.h"
#include "StopSignals.h"
#include "Text.h"

#include <QApplication>
#include <QDialog>
#include <dirent.h>
#include <exception>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// Set by the constructor; the destructor clears it only if it still points at that object.
CKavrexApp* g_app = nullptr;
}

CKavrexApp* TheApp() { return g_app; }

void DeleteDebugTrace()
{
    DIR* d = ::opendir("DebugTrace");
    if (!d) return;
    // Failures of lstat or unlink are ignored, and the loop goes on to the next entry.
    while (const dirent* e = ::readdir(d)) {
        const std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        const std::string path = "DebugTrace/" + name;
        struct stat st {};
        if (::lstat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) ::unlink(path.c_str());
    }
    ::closedir(d);
}

CKavrexApp::CKavrexApp(std::vector<std::string> args, Services services)
    : m_args(std::move(args)), m_services(services)
{
    g_app = this;
    InstallAppLogs(&m_SocLog, &m_BadLog, &m_nErrorCount);
    SetRegistry(&m_Registry);
    // The folder is taken relative to the current working directory.
    DeleteDebugTrace();
    m_nErrorCount = 0;
}

CKavrexApp::~CKavrexApp()
{
    // A start-up that an exception aborted before the window writes no "Stop " line.
    if (m_pDlg) End();
    // Stopping the bridge first drops queued calls and releases any thread blocked in Send before
    // the objects those calls reach are destroyed.
    if (m_bridge) m_bridge->Stop();
    // The transport is disconnected and its routes detached before the loaders that provide those
    // routes are reset.
    m_FlashPult.Disconnect();
    m_FlashPult.SetRoutes(nullptr);
    m_pLoaders.reset();
    // The global hooks are cleared before the boxes and the bridge they point to are freed.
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
        // Example: the arguments a and b c are joined as a "b c"; a quote inside an argument is
        // not escaped.
        if (a.find(' ') != std::string::npos) line += '"' + a + '"';
        else line += a;
    }
    return line;
}

void CKavrexApp::Begin()
{
    // Calls after the first, including those from OpenWindow and InitInstance, do nothing.
    if (m_bBegun) return;
    m_bBegun = true;
    m_bridge = std::make_unique<QtUiBridge>();
    SetUiBridge(m_bridge.get());
    // An injected box service is used as it is and is not owned; only the Qt boxes are held in
    // m_boxes.
    if (m_services.boxes) {
        SetMessageBoxes(m_services.boxes);
    } else {
        m_boxes = std::make_unique<QtMessageBoxes>(*m_bridge);
        SetMessageBoxes(m_boxes.get());
    }

    m_wVersion[0] = KAVREX_VERSION_MAJOR;
    m_wVersion[1] = KAVREX_VERSION_MINOR;
    m_wVersion[2] = KAVREX_VERSION_PATCH;
    m_wVersion[3] = KAVREX_VERSION_TWEAK;
    m_strExeDir = ExeDir();
    const std::string version =
        Format(" v %d.%d.%d.%d", m_wVersion[0], m_wVersion[1], m_wVersion[2], m_wVersion[3]);
    // The command line goes through LogText once and is reused for both the Start line and the
    // Stop line.
    m_strCommandLine = LogText(CommandLine(m_args));

    m_SocLog.Open();
    m_SocLog.Write("Start " + m_strCommandLine + version);
    m_BadLog.Open();
    m_Registry.Init();

    // The loaders are made after Init so that they find a loaded registry; their routes go to the
    // pult, and End and the destructor detach them again.
    m_pLoaders = std::make_unique<CDeviceLoaders>(m_Registry, m_FlashPult, m_services.timing);
    m_FlashPult.SetRoutes(&m_pLoaders->Routes());
}

CKavrexDlg* CKavrexApp::OpenWindow()
{
    Begin();
    // The window is built only once; later calls return the same window.
    if (!m_pDlg) {
        m_pDlg = std::make_unique<CKavrexDlg>();
        m_pMainDlg = m_pDlg.get();
        m_pDlg->OnInitDialog();
    }
    return m_pDlg.get();
}

void CKavrexApp::End()
{
    // Does nothing before Begin or after a first End, so the Stop line is written at most once.
    if (!m_bBegun || m_bEnded) return;
    m_bEnded = true;
    if (m_pDlg) {
        // Nothing reaches the window any more; then the threads end, the transport goes quiet,
        // and only then the window and the loaders go.
        if (m_bridge) m_bridge->Stop();
        m_pDlg->Shutdown();
        m_FlashPult.Disconnect();
        // m_pMainDlg is cleared before the dialog is destroyed, so OnStopSignal never reads a
        // freed window.
        m_pMainDlg = nullptr;
        m_pDlg.reset();
    }
    m_FlashPult.SetRoutes(nullptr);
    m_pLoaders.reset();
    m_SocLog.Write("Stop " + m_strCommandLine);
}

bool CKavrexApp::InitInstance()
{
    Begin();
    // A signal that arrives before the window exists skips it, and one that arrives during
    // OpenWindow skips the modal loop.
    if (!StopSignal()) {
        CKavrexDlg* dlg = OpenWindow();
        if (!StopSignal()) dlg->exec();
    }
    End();
    return false;
}

int CKavrexApp::Run()
{
    int status = 0;
    try {
        InitInstance();
    } catch (const std::exception& e) {
        // A standard exception goes to the bad log under code 0 and raises the error count; an
        // exception of any other type only reaches CountCaught with the same code.
        BadLog().Write(std::string("Ошибка 0 + ") + e.what());
        CountError();
        status = 1;
    } catch (...) {
        CountCaught(0);
        status = 1;
    }
    // Example: SIGTERM, which is 15, gives 143 even after an exception has set 1.
    if (const int signal = StopSignal()) status = 128 + signal;
    return status;
}

void CKavrexApp::OnStopSignal(int signal)
{
    if (signal <= 0) return;
    // Only the first signal is kept; later ones still close whatever is open.
    if (m_nStopSignal == 0) m_nStopSignal = signal;
    if (m_boxes) m_boxes->CloseAll();
    // The about box, or whatever else runs its own loop above the window's.
    CKavrexDlg* dlg = m_pMainDlg.load();
    for (QWidget* w : QApplication::topLevelWidgets()) {
        auto* dialog = qobject_cast<QDialog*>(w);
        // The main window is skipped here and rejected last, after the dialogs that run above it.
        if (dialog && dialog != dlg && dialog->isVisible() && dialog->isModal()) dialog->reject();
    }
    if (dlg && dlg->isVisible()) dlg->reject();
}

int CKavrexApp::StopSignal() const
{
    // The handler's record counts before the event loop has passed it on.
    return m_nStopSignal ? m_nStopSignal : StopSignals::Received();
}
