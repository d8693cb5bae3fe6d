#pragma once
#include "BadLog.h"
#include "DeviceRegistry.h"
#include "FirmwareCatalog.h"
#include "FlashLoaderPult.h"
#include "SocLog.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CKavrexDlg;
class QtUiBridge;
class QtMessageBoxes;

// The program's single application object: owns what every layer reaches, loads the
// registry and runs the main window modally.
class CKavrexApp {
public:
    // Needs the QApplication to exist: loading may show message boxes.
    explicit CKavrexApp(std::vector<std::string> args);
    ~CKavrexApp();
    CKavrexApp(const CKavrexApp&) = delete;
    CKavrexApp& operator=(const CKavrexApp&) = delete;

    // The start-up sequence; runs the main window until it closes. Always false.
    bool InitInstance();

    static std::string GetString(int id);
    // The arguments joined by blanks, each quoted when it holds a blank.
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
    std::unique_ptr<QtUiBridge> m_bridge;
    std::unique_ptr<QtMessageBoxes> m_boxes;
};

// Files of "DebugTrace" are deleted; sub-folders stay, links are removed, not followed.
void DeleteDebugTrace();

CKavrexApp* TheApp();
