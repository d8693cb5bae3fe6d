// The application object against the real (offscreen) window, and the program itself:
// start-up, DebugTrace, shutdown, stop signals and exit statuses.
#include "BusDaemon.h"
#include "DeviceRegistry.h"
#include "KavrexApp.h"
#include "KavrexDlg.h"
#include "SimHarness.h"
#include "TestServices.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMessageBox>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <future>
#include <new>
#include <sstream>
#include <regex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

static std::vector<std::string> Lines(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::vector<std::string> out;
    std::string line;
    while (std::getline(in, line)) out.push_back(line);
    return out;
}

static bool Contains(const std::vector<std::string>& lines, const std::string& text)
{
    return std::find(lines.begin(), lines.end(), text) != lines.end();
}

// The program on a private bus daemon of its own (no dispatch complex on it), offscreen, in
// "<test folder>/run", beside "<test folder>/Halvex".
class Program {
public:
    Program() : m_bus("unix:path=" + fs::current_path().string() + "/bus")
    {
        fs::create_directory("run");
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DBUS_SESSION_BUS_ADDRESS", QString::fromStdString("unix:path=" + fs::current_path().string() + "/bus"));
        env.insert("QT_QPA_PLATFORM", "offscreen");
        m_process.setProcessEnvironment(env);
        m_process.setWorkingDirectory(QStringLiteral("run"));
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.setStandardOutputFile(QProcess::nullDevice());
        // Whatever the test runner ignores, the program gets the signals' default handling.
        m_process.setChildProcessModifier([] {
            ::signal(SIGINT, SIG_DFL);
            ::signal(SIGTERM, SIG_DFL);
        });
    }
    ~Program()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(10000);
        }
    }
    bool Start()
    {
        if (!m_bus.Ready()) return false;
        m_process.start(KAVREX_BIN, {});
        return m_process.waitForStarted();
    }
    // Event-log and error-log lines without their time stamps.
    static std::vector<std::string> Events() { return ReadLogLines("run/KavrexLogs/Kavrex_0000001.Log"); }
    static std::vector<std::string> Errors() { return ReadLogLines("run/KavrexLogs/Kavrex_0000001.Bad"); }
    // Until an event-log line starts with the text.
    bool WaitForEvent(const std::string& start)
    {
        return zelt::WaitFor(
            [&] {
                const auto lines = Events();
                return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(start, 0) == 0; });
            },
            30000);
    }
    // Until the main thread has been asleep, using no processor time, for a while: a modal box
    // waiting for its answer.
    bool WaitIdle()
    {
        const std::string stat = "/proc/" + std::to_string(m_process.processId()) + "/stat";
        std::string last;
        int quiet = 0;
        return zelt::WaitFor(
            [&] {
                std::ifstream in(stat);
                std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
                const size_t close = text.rfind(')');
                if (close == std::string::npos) return false;
                std::istringstream fields(text.substr(close + 2));
                std::string state, skip, utime, stime;
                fields >> state;
                for (int i = 0; i < 10; ++i) fields >> skip;
                fields >> utime >> stime;
                const std::string now = state + " " + utime + " " + stime;
                quiet = state == "S" && now == last ? quiet + 1 : 0;
                last = now;
                std::this_thread::sleep_for(std::chrono::milliseconds(40));
                return quiet >= 8;
            },
            30000);
    }
    // The peak resident size in KiB, from the kernel's record of the process.
    long PeakKiB() const
    {
        std::ifstream in("/proc/" + std::to_string(m_process.processId()) + "/status");
        std::string line;
        while (std::getline(in, line))
            if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
        return -1;
    }
    qint64 Pid() const { return m_process.processId(); }
    QProcess& Process() { return m_process; }

private:
    BusDaemon m_bus;
    QProcess m_process;
};

class AppStartTest : public QObject {
    Q_OBJECT
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_home;

private Q_SLOTS:
    void init()
    {
        m_home = QDir::currentPath();
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(QDir::setCurrent(m_dir->path()));
    }
    void cleanup()
    {
        QDir::setCurrent(m_home);
        m_dir.reset();
    }

    void startAndStopLinesFrameTheRun()
    {
        RecordingMessageBoxes boxes;
        CKavrexApp app({"/opt/kavrex", "with blank", "plain", "x\r\n01.01.2026 10:00.00 forged"}, {&boxes, {}});
        QString title;
        QTimer::singleShot(50, [&] {
            QWidget* w = QApplication::activeModalWidget();
            QVERIFY(w);
            title = w->windowTitle();
            QVERIFY(TheApp()->m_pMainDlg.load() == w);
            static_cast<QDialog*>(w)->reject();
        });
        QCOMPARE(app.InitInstance(), false);
        QVERIFY2(title.startsWith(QStringLiteral("Kavrex - ")), qPrintable(title));
        QVERIFY(app.m_pMainDlg.load() == nullptr);
        QVERIFY(!app.m_strExeDir.empty() && app.m_strExeDir.back() == '/');

        // Start, the registry's load ending in its count line, Stop; an argument cannot forge a line.
        const auto lines = Lines("KavrexLogs/Kavrex_0000001.Log");
        QVERIFY(lines.size() >= 3);
        for (const auto& l : lines) QVERIFY2(l.rfind("01.01.2026 10:00.00 forged", 0) != 0, l.c_str());
        const std::string args = R"(/opt/kavrex "with blank" plain "x\x0D\x0A01.01.2026 10:00.00 forged")";
        const std::string start = "Start " + args + " v ";
        QVERIFY2(lines[0].compare(20, start.size(), start) == 0, lines[0].c_str());
        QVERIFY2(std::regex_match(lines[0].substr(20 + start.size()), std::regex(R"(\d+\.\d+\.\d+\.\d+\r)")), lines[0].c_str());
        bool counted = false;
        for (const auto& l : lines) counted = counted || l.find("Загружено узловых устройство из сетевой структуры") == 20;
        QVERIFY(counted);
        QVERIFY2(lines.back() == lines.back().substr(0, 20) + "Stop " + args + "\r", lines.back().c_str());
        QVERIFY(fs::exists("KavrexLogs/Kavrex_0000001.Bad"));
    }

    void debugTraceLosesItsFilesOnly()
    {
        fs::create_directories("DebugTrace/sub");
        std::ofstream("DebugTrace/a.txt") << "a";
        std::ofstream("DebugTrace/sub/b.txt") << "b";
        std::ofstream("outside.txt") << "keep";
        fs::permissions("DebugTrace/a.txt", fs::perms::owner_read);
        fs::create_symlink("../outside.txt", "DebugTrace/link");
        {
            CKavrexApp app({"kavrex"});
        }
        QVERIFY(!fs::exists("DebugTrace/a.txt"));
        QVERIFY(!fs::is_symlink("DebugTrace/link"));
        QVERIFY(fs::exists("outside.txt"));
        QVERIFY(fs::exists("DebugTrace/sub/b.txt"));
        QVERIFY2(!fs::exists("KavrexLogs"), "the constructor logs nothing");
    }

    void missingDebugTraceIsSilent()
    {
        CKavrexApp app({"kavrex"});
        QVERIFY(!fs::exists("DebugTrace"));
        QCOMPARE(app.m_nErrorCount.load(), 0);
    }

    void qtOptionsAreLoggedNotActedOn()
    {
        // A platform that does not exist: had Qt taken the option, the program would end
        // before its first log line.
        const QStringList qtOptions = {"-platform", "nowhere", "-reverse", "-style", "none", "-qwindowgeometry", "1x1"};
        QProcess kavrex;
        kavrex.setProcessChannelMode(QProcess::MergedChannels);
        kavrex.start(KAVREX_BIN, qtOptions);
        QVERIFY2(kavrex.waitForStarted(), qPrintable(kavrex.errorString()));
        std::string first;
        for (int i = 0; i < 600 && first.empty(); ++i) {
            const auto lines = Lines("KavrexLogs/Kavrex_0000001.Log");
            if (!lines.empty()) first = lines[0];
            else if (kavrex.waitForFinished(50)) break;
        }
        const bool ended = kavrex.state() == QProcess::NotRunning;
        const QByteArray output = kavrex.readAll();
        kavrex.kill();
        kavrex.waitForFinished(10000);
        QVERIFY2(!ended, output.constData());
        const std::string expected =
            std::string("Start ") + KAVREX_BIN + " -platform nowhere -reverse -style none -qwindowgeometry 1x1 v ";
        QVERIFY2(first.size() > 20 && first.compare(20, expected.size(), expected) == 0, first.c_str());
        QVERIFY2(std::regex_match(first.substr(20 + expected.size()), std::regex(R"(\d+\.\d+\.\d+\.\d+\r)")), first.c_str());
    }

    void commandLineQuotesArgumentsWithBlanks()
    {
        QCOMPARE(CKavrexApp::CommandLine({"a", "b c", ""}), std::string("a \"b c\" "));
        QCOMPARE(CKavrexApp::GetString(0), std::string());
        QCOMPARE(CKavrexApp::GetString(2147000002), std::string("String2147000002"));
    }

    // A stop signal while a box of the start-up waits for its answer: the box closes, the
    // start-up ends in order without the window, and the exit status tells the signal.
    void stopSignalDuringAStartUpBox_data()
    {
        QTest::addColumn<bool>("console");  // the box: a console load message, else ZeltDrv's
        QTest::addColumn<int>("signal");
        QTest::newRow("ZeltDrv box, SIGTERM") << false << int(SIGTERM);
        QTest::newRow("ZeltDrv box, SIGINT") << false << int(SIGINT);
        QTest::newRow("console load message, SIGTERM") << true << int(SIGTERM);
    }
    void stopSignalDuringAStartUpBox()
    {
        QFETCH(bool, console);
        QFETCH(int, signal);
        if (console) {
            fs::create_directory("Halvex");
            fs::copy_file(KAVREX_TEST_DATA "/console_dups.xml", "Halvex/Halvex.Xml");
        }
        Program program;
        QVERIFY(program.Start());
        // The console's messages follow its "found" line, the ZeltDrv box the registry's count line.
        QVERIFY(program.WaitForEvent(console ? "Файл \"" : "Загружено узловых устройство"));
        QVERIFY(program.WaitIdle());
        QElapsedTimer since;
        since.start();
        QCOMPARE(::kill(pid_t(program.Pid()), signal), 0);
        QVERIFY2(program.Process().waitForFinished(10000), "the program stays up");
        qInfo("ended %lld ms after the signal", since.elapsed());
        QCOMPARE(program.Process().exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.Process().exitCode(), 128 + signal);

        const auto events = Program::Events();
        QVERIFY(!events.empty());
        QCOMPARE(events.back(), std::string("Stop ") + KAVREX_BIN);
        // The registry's load went on to its count line; no window was set up after a signal in it.
        QVERIFY(std::any_of(events.begin(), events.end(),
                            [](const std::string& l) { return l.rfind("Загружено узловых устройство", 0) == 0; }));
        QCOMPARE(Contains(Program::Errors(), "Подключиться к ZeltDrv не удалось"), !console);
    }

    // 0 after the window has closed, 128 + N after signal N (here while the about box is open
    // above the window), 1 after a start-up that an exception aborted.
    void runGivesTheExitStatus_data()
    {
        QTest::addColumn<int>("signal");  // 0: the window is closed as a user closes it
        QTest::addColumn<bool>("abort");  // the network structure's parse runs out of memory
        QTest::addColumn<int>("status");
        QTest::newRow("window closed") << 0 << false << 0;
        QTest::newRow("SIGTERM") << int(SIGTERM) << false << 128 + SIGTERM;
        QTest::newRow("SIGINT") << int(SIGINT) << false << 128 + SIGINT;
        QTest::newRow("start-up aborted") << 0 << true << 1;
    }
    void runGivesTheExitStatus()
    {
        QFETCH(int, signal);
        QFETCH(bool, abort);
        QFETCH(int, status);
        RecordingMessageBoxes boxes;
        std::unique_ptr<zelt::SimProcess> sim;
        CKavrexApp app({"kavrex"}, {&boxes, {}});
        if (abort) {
            // The servers must be there for their loads to start.
            sim = std::make_unique<zelt::SimProcess>();
            QCOMPARE(QString::fromStdString(sim->Error()), QString());
            app.m_Registry.m_startHelper = [](std::function<std::string()>) {
                std::promise<std::string> failed;
                failed.set_exception(std::make_exception_ptr(std::bad_alloc()));
                return failed.get_future();
            };
        }
        QString above;
        QTimer close;
        close.setSingleShot(true);
        connect(&close, &QTimer::timeout, [&] {
            CKavrexDlg* dlg = app.m_pMainDlg.load();
            if (!signal) return dlg->reject();
            QTimer::singleShot(50, [&] {
                if (QWidget* w = QApplication::activeModalWidget()) above = w->metaObject()->className();
                app.OnStopSignal(signal);
            });
            QTest::keyClick(dlg, Qt::Key_F1);
        });
        close.start(50);
        QCOMPARE(app.Run(), status);
        if (signal) QCOMPARE(above, QStringLiteral("CAboutDlg"));

        const auto events = ReadLogLines("KavrexLogs/Kavrex_0000001.Log");
        QVERIFY(!events.empty());
        if (abort) {
            QVERIFY(Contains(ReadLogLines("KavrexLogs/Kavrex_0000001.Bad"), "Ошибка 0 + std::bad_alloc"));
            QVERIFY(std::none_of(events.begin(), events.end(), [](const std::string& l) { return l.rfind("Stop ", 0) == 0; }));
        } else {
            QCOMPARE(events.back(), std::string("Stop kavrex"));
        }
    }

    // A FIFO named Kavrex.cfg counts as no settings file: the set-up neither waits for a
    // writer nor changes the proxy.
    void fifoSettingsFileCountsAsNone()
    {
        const std::string path = (fs::current_path() / "Kavrex.cfg").string();
        QCOMPARE(::mkfifo(path.c_str(), 0600), 0);
        // Should an open wait for a writer after all, this lets it go after a while.
        std::atomic<bool> done{false}, freed{false};
        std::thread writer([&] {
            for (int i = 0; i < 200 && !done; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
            while (!done) {
                const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                if (fd >= 0) {
                    freed = true;
                    ::close(fd);
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        });
        RecordingMessageBoxes boxes;
        CKavrexApp app({"kavrex"}, {&boxes, {}});
        app.m_strProxy = "kept";
        CKavrexDlg* dlg = app.OpenWindow();
        done = true;
        writer.join();
        QVERIFY(dlg);
        QVERIFY2(!freed, "the set-up waited for a writer of Kavrex.cfg");
        QCOMPARE(app.m_strProxy, std::string("kept"));
        app.End();
    }

    // A console file far above the cap is refused before it is read: the program's peak
    // resident size stays far below the file's size (a sparse file of zero bytes).
    void oversizeConsoleFileIsRefusedUnread()
    {
        constexpr off_t kSize = off_t(1) << 30;
        fs::create_directory("Halvex");
        const int fd = ::open("Halvex/Halvex.Xml", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        QVERIFY(fd >= 0);
        QCOMPARE(::ftruncate(fd, kSize), 0);
        ::close(fd);
        Program program;
        QVERIFY(program.Start());
        QVERIFY(program.WaitForEvent("Загружено узловых устройство"));
        const long peakKiB = program.PeakKiB();
        qInfo("peak resident size %ld KiB beside a console file of %lld KiB", peakKiB, static_cast<long long>(kSize / 1024));
        QVERIFY(Contains(Program::Events(), "Halvex Ошибка m_XMLDOM->load"));
        QVERIFY(peakKiB > 0);
        QVERIFY(peakKiB < kSize / 1024 / 4);
        QCOMPARE(::kill(pid_t(program.Pid()), SIGTERM), 0);
        QVERIFY(program.Process().waitForFinished(10000));
    }
};

QTEST_MAIN(AppStartTest)
#include "test_app_start.moc"
