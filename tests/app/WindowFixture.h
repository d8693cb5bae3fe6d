#pragma once
// The whole program in process: the application object with recorded message boxes and scaled
// protocol times, its real window offscreen, zelt-sim on the test's private bus and the firmware
// server on loopback. What a run did is read back from the simulator.
#include "ConsoleFile.h"
#include "DeviceRegistry.h"
#include "FirmwareServer.h"
#include "KavrexApp.h"
#include "KavrexDlg.h"
#include "PageSupport.h"
#include "Report.h"
#include "Scenario.h"
#include "SimHarness.h"
#include "TestServices.h"
#include "UpdateRun.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QtTest>

#include <dirent.h>
#include <filesystem>
#include <memory>

// Two lift units and two node devices on one subnet; the catalogue has a newer image for the
// lift units and for the node device of slot 1:4:2; the node device of 1:3:2 has none.
inline const char* kWindowScenario =
    "zelt-scenario 1\n"
    "default-subnet 1\n"
    "subnet 1 Первая\n"
    "hub 1 3 2\n"
    "lift 1 3 2 5\n"
    "lift 1 3 2 6\n"
    "hub 1 4 2\n"
    "device hubtype=0\n";

inline int ThreadCount()
{
    int n = 0;
    if (DIR* d = ::opendir("/proc/self/task")) {
        while (const dirent* e = ::readdir(d))
            if (e->d_name[0] != '.') ++n;
        ::closedir(d);
    }
    return n;
}

// One test's run folder, servers and program.
class WindowRun {
public:
    static constexpr int kLiftImageBytes = 2080 * 32;
    static constexpr int kHubImageBytes = 4096;

    // withSim false: no communication server, no dispatch or network server.
    explicit WindowRun(bool withSim = true, const std::string& scenario = kWindowScenario)
    {
        m_home = QDir::currentPath();
        QDir(m_dir.path()).mkpath(QStringLiteral("run"));
        QDir::setCurrent(m_dir.path() + QStringLiteral("/run"));
        ClearProxyEnvironment();
        m_runtime = std::make_unique<RuntimeDirHere>();
        CPage::s_hOffGGS.Set();
        // Without a simulator of its own the program must not meet one of a test beside it.
        if (!withSim) m_busLock = std::make_unique<zelt::BusLock>();
        if (withSim) {
            m_sim = std::make_unique<zelt::SimProcess>(scenario);
            Scenario parsed;
            std::string error;
            if (Scenario::Parse(scenario, parsed, error)) WriteConsoleFile(parsed, ".");
            m_server = std::make_unique<FirmwareServer>();
            m_server->AddFile("/upload/firmware/lift.bin", Image(kLiftImageBytes, 3));
            m_server->AddFile("/upload/firmware/hub.bin", Image(kHubImageBytes, 7));
            m_server->WriteCatalogue({"12\t1\t9\t1:1\t0\t3.0.0\tlift.bin\t01.02.2026\tlift unit",
                                      "1\t1\t1\t1:1\t1\t0.5.0\thub.bin\t01.02.2026\tnode device"});
            WriteFile("Kavrex.cfg", "server:" + m_server->Base() + "\r\n");
        }
        // The location source is the process's: every test's program starts without one.
        SetLocationSource(0);
        m_baseThreads = ThreadCount();
        m_app = std::make_unique<CKavrexApp>(std::vector<std::string>{"kavrex"}, AppServices{&boxes, BusTiming()});
        m_app->Begin();
        dlg = m_app->OpenWindow();
        dlg->show();
        QCoreApplication::processEvents();
    }
    ~WindowRun()
    {
        if (m_app) Close();
        m_app.reset();
        m_server.reset();
        m_sim.reset();
        m_busLock.reset();
        m_runtime.reset();
        QDir::setCurrent(m_home);
    }
    WindowRun(const WindowRun&) = delete;
    WindowRun& operator=(const WindowRun&) = delete;

    static std::string Image(int bytes, int seed)
    {
        std::string s(static_cast<size_t>(bytes), '\0');
        for (int i = 0; i < bytes; ++i) s[static_cast<size_t>(i)] = static_cast<char>((i * 13 + seed) & 0xFF);
        return s;
    }
    static std::vector<uint8_t> Bytes(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

    // The window's shutdown, as the program makes it once the window has closed.
    void Close()
    {
        m_app->End();
        m_app.reset();
        dlg = nullptr;
    }

    zelt::SimProcess& Sim() { return *m_sim; }
    CKavrexApp& App() { return *m_app; }
    CDeviceRegistry& Registry() { return m_app->m_Registry; }
    int BaseThreads() const { return m_baseThreads; }

    // Chooses an item of the source box as the user does.
    void ChooseSource(int location)
    {
        QComboBox* box = dlg->m_cbSource;
        const int index = box->findData(location);
        QVERIFY(index >= 0);
        box->setCurrentIndex(index);
        Q_EMIT box->activated(index);
        QCoreApplication::processEvents();
        if (GetLocationSource() != location) {
            // The location side's handler is not in this build: make its choice of the device set.
            SetLocationSource(location);
            Registry().m_nSource = location == 3 ? DeviceSource::DispatchServer : DeviceSource::Structure;
            dlg->m_chkLiftUnits->setVisible(location == 2);
            dlg->m_chkNodeDevices->setVisible(location == 2);
        }
    }
    void PressStart() { QTest::mouseClick(dlg->m_btnStart, Qt::LeftButton); }
    int State() const { return dlg->GetState(true); }
    QString Caption() const { return dlg->m_btnStart->text(); }
    // The report dialog once the worker has shown it, else null.
    CReport* Report() const { return dlg ? dlg->findChild<CReport*>() : nullptr; }

    RecordingMessageBoxes boxes;
    CKavrexDlg* dlg = nullptr;

private:
    QString m_home;
    QTemporaryDir m_dir;
    std::unique_ptr<RuntimeDirHere> m_runtime;
    std::unique_ptr<zelt::BusLock> m_busLock;
    std::unique_ptr<zelt::SimProcess> m_sim;
    std::unique_ptr<FirmwareServer> m_server;
    std::unique_ptr<CKavrexApp> m_app;
    int m_baseThreads = 0;
};
