#pragma once
#include "BadLog.h"
#include "DeviceRegistry.h"
#include "FirmwareCatalog.h"
#include "FlashLoaderPult.h"
#include "HttpDownload.h"
#include "IapTiming.h"
#include "SocLog.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CDeviceLoaders;
class CKavrexDlg;
class MessageBoxes;
class QtUiBridge;
class QtMessageBoxes;

// What tests give the application in place of the real services.
struct AppServices {
    MessageBoxes* boxes = nullptr;  // null: Qt message boxes
    IapTiming timing;               // the protocol's waits
    HttpLimits http{};              // the limits of the catalogue's and the images' downloads
};

// The program's single application object: owns what every layer reaches, loads the
// registry and runs the main window modally.
class CKavrexApp {
public:
    using Services = AppServices;

    // Needs the QApplication to exist: loading may show message boxes.
    explicit CKavrexApp(std::vector<std::string> args, Services services = Services());
    ~CKavrexApp();
    CKavrexApp(const CKavrexApp&) = delete;
    CKavrexApp& operator=(const CKavrexApp&) = delete;

    // The start-up sequence; runs the main window until it closes. Always false. A stop signal
    // during the start-up ends it in order, without the window.
    bool InitInstance();
    // InitInstance as the process's exit status: 0 after a normal end, 1 after a start-up that
    // an exception aborted, 128 + N after signal N (whatever else happened).
    int Run();

    // SIGTERM or SIGINT, on the GUI thread: every box and dialog open now is closed as its
    // Escape key would close it, later boxes answer so at once, and the main window closes as
    // its close button does (a run in progress ends first). A repeated signal asks again.
    void OnStopSignal(int signal);
    // The first stop signal, or 0.
    int StopSignal() const;

    // InitInstance in three steps, so that a test drives the window without a blocking loop:
    // logs and registry; the window set up (not yet shown); after the window has closed (or
    // without one), the shutdown in its order and the "Stop " line, once.
    void Begin();
    CKavrexDlg* OpenWindow();
    void End();

    CDeviceLoaders* Loaders() const { return m_pLoaders.get(); }
    const IapTiming& Timing() const { return m_services.timing; }
    const HttpLimits& Http() const { return m_services.http; }

    static std::string GetString(int id);
    // The arguments joined by blanks, each quoted when it holds a blank (as typed: the log
    // lines escape what they must).
    static std::string CommandLine(const std::vector<std::string>& args);

    CSocLog m_SocLog;
    CBadLog m_BadLog;
    std::string m_strExeDir;
    std::atomic<bool> m_bCDevMode{false};
    uint16_t m_wVersion[4] = {0, 0, 0, 0};
    CFlashLoaderPult m_FlashPult;  // its receive lock is m_FlashPult.m_hRecvLock
    std::atomic<CKavrexDlg*> m_pMainDlg{nullptr};
    CFirmwareCatalog m_Catalog{&m_BadLog};
    std::string m_strProxy;
    CDeviceRegistry m_Registry;
    std::atomic<int32_t> m_nErrorCount{0};

private:
    std::vector<std::string> m_args;
    Services m_services;
    std::string m_strCommandLine;
    std::unique_ptr<QtUiBridge> m_bridge;
    std::unique_ptr<QtMessageBoxes> m_boxes;
    std::unique_ptr<CDeviceLoaders> m_pLoaders;
    std::unique_ptr<CKavrexDlg> m_pDlg;
    bool m_bBegun = false;
    bool m_bEnded = false;
    int m_nStopSignal = 0;
};

// Files of "DebugTrace" are deleted; sub-folders stay, links are removed, not followed.
void DeleteDebugTrace();

CKavrexApp* TheApp();
