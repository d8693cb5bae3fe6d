// The application object against the real (offscreen) window: start-up, DebugTrace, shutdown.
#include "KavrexApp.h"
#include "KavrexDlg.h"
#include "TestServices.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <filesystem>
#include <fstream>
#include <regex>

namespace fs = std::filesystem;

static std::vector<std::string> Lines(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::vector<std::string> out;
    std::string line;
    while (std::getline(in, line)) out.push_back(line);
    return out;
}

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
        CKavrexApp app({"/opt/kavrex", "with blank", "plain"}, {&boxes, {}});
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

        // Start, the registry's load ending in its count line, Stop.
        const auto lines = Lines("KavrexLogs/Kavrex_0000001.Log");
        QVERIFY(lines.size() >= 3);
        const std::regex start(R"(\d\d\.\d\d\.\d{4} \d\d:\d\d\.\d\d Start /opt/kavrex "with blank" plain v \d+\.\d+\.\d+\.\d+\r)");
        QVERIFY2(std::regex_match(lines[0], start), lines[0].c_str());
        bool counted = false;
        for (const auto& l : lines) counted = counted || l.find("Загружено узловых устройство из сетевой структуры") == 20;
        QVERIFY(counted);
        QVERIFY2(std::regex_match(lines.back(), std::regex(R"(.{20}Stop /opt/kavrex "with blank" plain\r)")),
                 lines.back().c_str());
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
};

QTEST_MAIN(AppStartTest)
#include "test_app_start.moc"
