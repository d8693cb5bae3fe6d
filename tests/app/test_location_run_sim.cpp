// The rows in view decide the run: the application's window against zelt-sim on the test's
// private bus. Only the lift units of the selected house are listed, checked and started; the
// simulator's flash tells which were updated.
#include "ConsoleFile.h"
#include "FileHash.h"
#include "FirmwareCache.h"
#include "FirmwareCatalog.h"
#include "KavrexApp.h"
#include "KavrexDlg.h"
#include "LiftDevice.h"
#include "PageSupport.h"
#include "Scenario.h"
#include "SimHarness.h"
#include "TestServices.h"

#include <QComboBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

namespace {
// Lifts 5 and 6 sit behind slot 1:3:2 and lift 7 behind 1:4:2. The run below selects the house
// "Узел 3", expects its two rows, and then expects only the flash of 5 and 6 to change.
const char* kScenario =
    "zelt-scenario 1\n"
    "default-subnet 1\n"
    "subnet 1 Первая\n"
    "slot 1 3 2\n"
    "lift 1 3 2 5\n"
    "lift 1 3 2 6\n"
    "slot 1 4 2\n"
    "lift 1 4 2 7\n";

// 2080 * 32 = 66560 bytes. The same count sizes the cached file and the catalogue entry's m_nSize.
// The simulator's page 2 is then compared byte for byte against an image of this length.
constexpr int kImageBytes = 2080 * 32;

// Returns true as soon as done() holds, or false once more than ms milliseconds have passed. Given
// a predicate that is always false, it becomes a plain wait of ms milliseconds that keeps handling
// events.
bool WaitUntil(const std::function<bool()>& done, int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > ms) return false;
        // Events have to be handled on this thread, or the window's queued work would never run
        // while the test waits. The 5 ms sleep keeps the loop from spinning when the queue is
        // empty.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return true;
}
}  // namespace

class LocationRunSimTest : public QObject {
    Q_OBJECT
    QString home;
    std::unique_ptr<QTemporaryDir> dir;

private Q_SLOTS:
    // Each test runs in the "run" subfolder of its own temporary folder. The console file, the
    // firmware cache and the logs therefore land there and go away with it.
    void init()
    {
        home = QDir::currentPath();
        dir = std::make_unique<QTemporaryDir>();
        QVERIFY(QDir(dir->path()).mkdir("run"));
        QVERIFY(QDir::setCurrent(dir->path() + "/run"));
        CPage::s_hOffGGS.Set();
    }
    // The working directory is restored before the folder is removed, so later tests do not work
    // inside a deleted path.
    void cleanup()
    {
        QDir::setCurrent(home);
        dir.reset();
    }

    void checkedRowsOfTheSelectedHouseAreTheDevicesUpdated()
    {
        RuntimeDirHere runtimeDir;
        zelt::SimProcess sim(kScenario);
        // An empty error string is how the harness reports that the simulator came up.
        QCOMPARE(sim.Error(), std::string());
        Scenario scenario;
        std::string error;
        QVERIFY(Scenario::Parse(kScenario, scenario, error));
        QCOMPARE(WriteConsoleFile(scenario, QDir::currentPath().toStdString()), std::string());

        RecordingMessageBoxes boxes;
        CKavrexApp::Services services;
        services.boxes = &boxes;
        services.timing = BusTiming();
        CKavrexApp app({"kavrex"}, services);
        app.Begin();
        QVERIFY(app.m_Registry.m_bConsoleLoaded);
        CKavrexDlg* dlg = app.OpenWindow();
        QVERIFY(dlg);
        dlg->show();
        QVERIFY(QTest::qWaitForWindowExposed(dlg));

        // The catalogue offers the simulated lift units' type an image, verified in the cache.
        FirmwareEntry entry;
        entry.m_nClass = 12;
        entry.m_nPlatform = 1;
        entry.m_nType = 9;
        entry.m_localization.first = 1;
        entry.m_localization.second = 1;
        entry.m_version = std::string("3.0.0");
        entry.m_strUrl = "http://firmware.test/upload/firmware/lift.bin";
        ::mkdir(CFirmwareCache::Folder().c_str(), 0755);
        std::string image(kImageBytes, '\0');
        // The pattern is (i * 11) & 0xFF. For example, byte 24 holds 264 & 255 = 8. Because the
        // bytes vary, an unwritten or partly written page cannot match the image by accident.
        for (int i = 0; i < kImageBytes; ++i) image[size_t(i)] = char((i * 11) & 0xFF);
        const std::string cached = CFirmwareCache::Folder() + CFirmwareCache::CacheFileName(entry.m_strUrl);
        WriteFile(cached, image);
        // The hash and size are taken from the file as written, so the cache check agrees with the
        // entry. Changing the image after this line would make them disagree.
        entry.m_strHash = CFileHash().GetHashString(cached);
        entry.m_nSize = kImageBytes;
        // The catalogue holds a pointer to this local entry. It must be cleared from m_entries
        // before the function returns, which happens at the end after End.
        app.m_Catalog.m_entries.push_back(&entry);

        // Each source's tree, from the documents the simulated servers and the console file hold.
        auto choose = [&](int source) {
            // setCurrentIndex alone does not emit activated, so the signal is raised by hand as a
            // user's choice would raise it. The 50 ms wait then lets the tree rebuild.
            const int index = dlg->m_cbSource->findData(source);
            QVERIFY(index >= 0);
            dlg->m_cbSource->setCurrentIndex(index);
            Q_EMIT dlg->m_cbSource->activated(index);
            WaitUntil([] { return false; }, 50);
        };
        // Returns an empty string on an empty tree, so a missing tree fails the comparison with a
        // readable value instead of dereferencing null.
        auto top = [&] { return dlg->m_Tree.topLevelItemCount() ? dlg->m_Tree.topLevelItem(0)->text(0) : QString(); };
        choose(2);
        QCOMPARE(top(), QStringLiteral("Первая (1)"));
        QCOMPARE(dlg->m_Tree.findItems("УМ   3", Qt::MatchExactly | Qt::MatchRecursive).size(), 1);
        choose(3);
        QCOMPARE(top(), QStringLiteral("Сценарий"));
        QCOMPARE(dlg->m_Tree.findItems("Узел 4", Qt::MatchExactly | Qt::MatchRecursive).size(), 1);
        // Source 1 is chosen last, so the run that follows works on the console file's tree.
        choose(1);
        QCOMPARE(top(), QStringLiteral("Сценарий"));
        QCOMPARE(dlg->GetState(true), 1);
        QCOMPARE(dlg->m_cbSource->currentData().toInt(), 1);
        // Only source 3 maps to the DispatchServer set. The console view's lifts are therefore
        // found under DeviceSource::Structure.
        LiftDevice* lift5 = app.m_Registry.FindLift(1, 3, 2, 5, DeviceSource::Structure, 0);
        LiftDevice* lift6 = app.m_Registry.FindLift(1, 3, 2, 6, DeviceSource::Structure, 0);
        LiftDevice* lift7 = app.m_Registry.FindLift(1, 4, 2, 7, DeviceSource::Structure, 0);
        QVERIFY(lift5 && lift6 && lift7);

        QTest::mouseClick(dlg->m_btnStart, Qt::LeftButton);  // initialise
        // Initialisation of the whole set may take up to 90 s. On a timeout the message shows the
        // state it stopped in.
        QVERIFY2(WaitUntil([&] { return dlg->GetState(true) == 3; }, 90000), qPrintable(QString::number(dlg->GetState(true))));
        // Lift 7 is initialised too, although its house is never selected: the initialise step
        // covers the set, not the rows in view.
        QCOMPARE(lift7->m_nState.load(), DeviceState::Initialised);

        const auto houses = dlg->m_Tree.findItems("Узел 3", Qt::MatchExactly | Qt::MatchRecursive);
        QCOMPARE(houses.size(), 1);
        dlg->m_Tree.scrollToItem(houses.first());
        // The item is scrolled into view first, so its rectangle's centre lies inside the viewport
        // where the click lands.
        QTest::mouseClick(dlg->m_Tree.viewport(), Qt::LeftButton, {}, dlg->m_Tree.visualItemRect(houses.first()).center());
        // "Узел 3" is expected to list exactly the two lifts of slot 1:3:2.
        QVERIFY(WaitUntil([&] { return dlg->m_UpdateList.RowCount() == 2; }, 5000));
        QTest::mouseClick(dlg->m_btnSelectAll, Qt::LeftButton);
        QCOMPARE(dlg->m_UpdateList.GetCheckedDevices().size(), size_t(2));
        QTest::mouseClick(dlg->m_btnStart, Qt::LeftButton);  // update the checked rows

        // Checked straight after the click, before the wait: lift 7, which has no row, is already
        // marked NotUpdatable when the run starts.
        QCOMPARE(lift7->m_nState.load(), DeviceState::NotUpdatable);
        QVERIFY2(WaitUntil([&] { return dlg->GetState(true) == 7; }, 120000), qPrintable(QString::number(dlg->GetState(true))));
        const std::vector<uint8_t> bytes(image.begin(), image.end());
        for (int addr : {5, 6}) {
            const auto dump = sim.DumpDevice(1, 3, 2, addr);
            QVERIFY(!dump.empty());
            // The first dump line of each updated lift is expected to read "active 2", with page 2
            // holding the image. The untouched lift 7 still reads "active 1", and its page 2
            // differs.
            QCOMPARE(dump.at(0), std::string("active 2"));
            QVERIFY(sim.PageData(1, 3, 2, addr, 2) == bytes);
        }
        const auto untouched = sim.DumpDevice(1, 4, 2, 7);
        QVERIFY(!untouched.empty());
        QCOMPARE(untouched.at(0), std::string("active 1"));
        QVERIFY(sim.PageData(1, 4, 2, 7, 2) != bytes);
        QCOMPARE(lift7->m_nState.load(), DeviceState::NotUpdatable);

        // The window is closed first and events are handled for 200 ms, so shutdown through End
        // follows the window's own closing, as in the program.
        dlg->reject();
        WaitUntil([] { return false; }, 200);
        app.End();
        app.m_Catalog.m_entries.clear();
    }
};

QTEST_MAIN(LocationRunSimTest)
#include "test_location_run_sim.moc"
