// The window's parts on records made by hand (no servers): the report's text byte for byte, the
// status line's counters, the cell messages, the program-state lock and the device list's limit.
#include "WindowFixture.h"

#include "AboutDlg.h"
#include "AppLogs.h"
#include "FirmwareEntry.h"
#include "HubDevice.h"
#include "LiftDevice.h"
#include "LinkToDevice.h"

#include <QLabel>
#include <QLineEdit>
#include <thread>

namespace {
// Assigns the text to a default Version through its std::string assignment, so each test can write
// a version as a literal.
Version V(const char* text)
{
    Version v;
    v = std::string(text);
    return v;
}

// The lock is free for another thread (the window's thread may hold it itself).
bool FreeElsewhere(std::mutex& lock)
{
    // Tries the lock from a fresh thread, because std::mutex is not recursive and a try from the
    // thread that already holds it tells nothing. Any lock it gets is released at once, so the
    // caller's lock state is left as it was.
    bool got = false;
    std::thread([&] {
        if (lock.try_lock()) {
            got = true;
            lock.unlock();
        }
    }).join();
    return got;
}
}  // namespace

// Each slot gets a new window from init and loses it in cleanup, so no device or row carries over
// from one test to the next.
class WindowPartsTest : public QObject {
    Q_OBJECT

    std::unique_ptr<WindowRun> m_run;

    // Builds a device of type R and enters it the way the window would. It goes into the lift or
    // hub map by its id, then into the device set, and then gets its own row in the window's load
    // list, in that order. The device's rows follow the order of Add calls, so the first device is
    // row 0.
    template <class R>
    R* Add(DeviceSource source, DeviceState state)
    {
        R* d = Device::Create<R>();
        d->m_nSource = source;
        d->m_nState = state;
        CDeviceRegistry& r = m_run->Registry();
        if constexpr (std::is_same_v<R, LiftDevice>) r.m_lifts[d->m_nId] = d;
        else r.m_hubs[d->m_nId] = d;
        r.m_devices.Insert(d);
        m_run->dlg->m_LoadList.AddTask(d);
        return d;
    }
    // Only the last part of the address varies, so a lift added with addr 4 shows as 1:1:1:4 in
    // the report. The default source matches the registry's source set in init, so such lifts
    // count as shown.
    LiftDevice* Lift(int addr, DeviceState state, DeviceSource source = DeviceSource::Structure)
    {
        LiftDevice* d = Add<LiftDevice>(source, state);
        d->m_info.m_liftAddress = LiftAddress(1, 1, 1, addr);
        return d;
    }

private Q_SLOTS:
    void init()
    {
        m_run = std::make_unique<WindowRun>(false);
        // The report's closing "Расположение: 1." reflects this setting. cleanup sets it back to 0
        // after the window is gone.
        SetLocationSource(1);
        // Devices whose source differs from this one are counted separately in the report and left
        // out of the status line.
        m_run->Registry().m_nSource = DeviceSource::Structure;
    }
    void cleanup()
    {
        m_run.reset();
        SetLocationSource(0);
    }

    void reportLettersAndCounts()
    {
        // Static so that the address stored in the processor update stays valid for as long as the
        // device may read it.
        static FirmwareEntry entry;
        entry.m_strUrl = "http://fw.test/upload/firmware/lift.bin";
        LiftDevice* updated = Lift(1, DeviceState::Succeeded);
        updated->m_nPrevState = DeviceState::Reinitialised;
        updated->m_info.SetFirstTitle("OLD");
        updated->m_info.m_firstVersion = V("2.1.3");
        updated->m_info.m_nFirstActivePage = 1;
        updated->m_info.SetTitle("NEW");
        updated->m_info.SetVersion(V("4.2.9"));
        updated->m_info.m_nActivePage = 2;
        ProcessorUpdate& p = updated->m_info.m_updates[0];
        // All six times are printed in order. The fourth does not fit in 32 bits, so the report
        // must print it as a 64-bit value.
        const int64_t times[6] = {12, 34, 0, 5600000000LL, 78, 90};
        std::copy(std::begin(times), std::end(times), p.m_llTimes);
        p.m_pEntry = &entry;
        p.m_nTargetPage = 2;
        p.m_strTypeBefore = "OLD";
        p.m_versionBefore = V("2.1.3");
        p.m_strTypeAfter = "NEW";
        p.m_versionNew = V("4.2.9");
        // A processor with only its initialisation time and a failure; one with nothing.
        updated->m_info.m_updates[3].m_llTimes[0] = 7;
        // Processor 3 has only its first time and a result. The report prints zeros for the other
        // times, the result's word, and the default 0.0.0 for the unset version.
        updated->m_info.m_updates[3].m_nResult = DeviceState::Initialising;
        updated->m_info.m_updates[3].m_strTypeBefore = "CPU3";

        LiftDevice* attention = Lift(2, DeviceState::NeedsAttention);
        attention->SetAttention("нет связи");
        attention->m_info.SetTitle("T");
        attention->m_info.SetVersion(V("1.0.0"));
        LiftDevice* none = Lift(3, DeviceState::NotUpdatable);
        none->m_info.SetTitle("C");
        none->m_info.SetVersion(V("1.0.5"));
        LiftDevice* loaded = Lift(4, DeviceState::Failed);
        loaded->m_nPrevState = DeviceState::Loaded;
        loaded->m_info.m_nTargetPage = 3;
        loaded->m_info.SetTitle("L");
        loaded->m_info.SetVersion(V("1.1.1"));
        loaded->m_info.m_nActivePage = 1;
        LiftDevice* initFailed = Lift(5, DeviceState::Failed);
        initFailed->m_nPrevState = DeviceState::Initialising;
        Add<HubDevice>(DeviceSource::Structure, DeviceState::Succeeded);  // not shown with the console source
        Lift(9, DeviceState::Succeeded, DeviceSource::DispatchServer);   // another set
        // A link record pointing at the first lift only adds to the link count. Together with the
        // five shown lifts, the hub and the lift from the other source, it makes the total of 8.
        m_run->Registry().m_devices.Insert(Device::Create<LinkToDevice>(updated, 1));

        // The attention line appears twice: once framed by "!!!!!!!!" lines at the top, and again
        // among the details in address order. The summary counts 1 success (lift 9 is of another
        // set), 1 attention, 1 not updatable and 2 failures (lifts 4 and 5).
        const std::string a = "ЖТ 1:1:1:2: требует Вашeго внимания(нет связи)  T,  1.0.0\n";
        const std::string expected =
            "!!!!!!!!\n" + a + "!!!!!!!!\n\n" +
            "ЖТ[0]\t1:1:1:1.\tвремя\t12,\t34,\t0,\t5600000000,\t78,\t90,  . Cтр  2  "
            "http://fw.test/upload/firmware/lift.bin  до  OLD,  2.1.3,  после  NEW,  4.2.9.\n"
            "ЖТ[3]\t1:1:1:1.\tвремя\t7,\t0,\t0,\t0,\t0,\t0,  Инициализация.  CPU3,  0.0.0.\n"
            "ЖТ 1:1:1:1:  обновление из OLD,  2.1.3,  стр. 1  на  NEW,  4.2.9,  стр.  2\n" +
            a + "ЖТ 1:1:1:3: нет обновления/обновление невозможно  C,  1.0.5\n"
                "ЖТ 1:1:1:4:  загружена прошивка в стр. 3  на  L,  1.1.1,  стр.  1\n"
                "ЖТ 1:1:1:5:  инициализация провалена\n"
                "\nВсего успешно: 1. Требуют Вашего внимания: 1. Всего необновляемых 1. Всего с ошибками: 2. Другие: 0."
                "\nСсылок: 1, неизвестный ист.: 0, Halvex: 5, Net: 1, ZeltDisp: 1, Всего: 8. Расположение: 1.";
        // Comparing as QString makes a mismatch in the Cyrillic text readable in the failure
        // message.
        QCOMPARE(QString::fromStdString(m_run->dlg->BuildReport()), QString::fromStdString(expected));
    }

    void reportWithoutAttentionStartsWithTheDetails()
    {
        // With no device needing attention the framed block is left out entirely. The empty title
        // still leaves its separator, giving "  ,  1.0.0".
        Lift(1, DeviceState::NotUpdatable)->m_info.SetVersion(V("1.0.0"));
        QCOMPARE(QString::fromStdString(m_run->dlg->BuildReport()),
                 QStringLiteral("ЖТ 1:1:1:1: нет обновления/обновление невозможно  ,  1.0.0\n"
                                "\nВсего успешно: 0. Требуют Вашего внимания: 0. Всего необновляемых 1. Всего с ошибками: 0. "
                                "Другие: 0.\nСсылок: 0, неизвестный ист.: 0, Halvex: 1, Net: 0, ZeltDisp: 0, Всего: 1. "
                                "Расположение: 1."));
    }

    void statusLineCountsTheShownDevices()
    {
        // Static so that the pointer held by lift 2 outlives the test body.
        static FirmwareSelection selection;
        Lift(1, DeviceState::Initialised);
        Lift(2, DeviceState::Initialised)->m_pSelection = &selection;
        Lift(3, DeviceState::ReinitWaiting);
        Lift(4, DeviceState::ActivateWaiting);
        Lift(5, DeviceState::Reinitialised);
        Lift(6, DeviceState::NeedsAttention);
        Lift(7, DeviceState::Loading);
        Lift(8, DeviceState::Failed);
        // The failed lift from the other set and the hub are left out of the status line, so the
        // failure counter reads 1 (lift 8 only).
        Lift(9, DeviceState::Failed, DeviceSource::DispatchServer);         // another set
        Add<HubDevice>(DeviceSource::Structure, DeviceState::InitWaiting);  // hidden: console source
        // The first figure of the status line is this counter, so setting it to 4 shows it is read
        // from the application state.
        m_run->App().m_nErrorCount = 4;
        QCOMPARE(QString::fromStdString(m_run->dlg->StatusLine()),
                 QStringLiteral("Ошибок: 4, 1. Инициализация: 0, 0, 1, 1. Инициализация страниц: 0, 0, 0. Очистка страницы: "
                                "0, 0, 0. Загрузка: 0, 1, 0. Активация: 2, 0, 1. Успех: 0, нет обновлений: 0, провал: 1."));
        // Restores the counter to zero before the next test.
        m_run->App().m_nErrorCount = 0;
    }

    void cellTextsGoToTheirOwnCells()
    {
        LiftDevice* a = Lift(1, DeviceState::Initialised);
        LiftDevice* b = Lift(2, DeviceState::Initialised);
        const LoadListModel& rows = m_run->dlg->m_LoadList.Model();
        // Posts reach the rows asynchronously. Row 0 is lift a and row 1 is lift b, by order of
        // adding; column 2 holds the status and column 3 the initialisation time.
        m_run->dlg->PostTaskCell(a, "Есть обновление", RunWindow::kStatus);
        m_run->dlg->PostTaskCell(b, "Есть обновление", RunWindow::kStatus);
        m_run->dlg->PostTaskCell(b, "15 мс.", RunWindow::kInitTime);
        m_run->dlg->PostTaskImage(b, m_run->dlg->SuccessImage());
        // A key without a device row (a link record) changes no row.
        LinkToDevice* link = Device::Create<LinkToDevice>(a, 2);
        m_run->dlg->PostTaskCell(link, "X", RunWindow::kStatus);
        // Waits for the last post. Once it has landed, the earlier posts are checked directly
        // after it. Cells and images that got no post keep "-" and kImgInitial.
        QTRY_COMPARE(rows.Text(1, 3), QStringLiteral("15 мс."));
        QCOMPARE(rows.Text(0, 2), QStringLiteral("Есть обновление"));
        QCOMPARE(rows.Text(1, 2), QStringLiteral("Есть обновление"));
        QCOMPARE(rows.Text(0, 3), QStringLiteral("-"));
        QCOMPARE(rows.Image(1), LoadListModel::kImgSuccess);
        QCOMPARE(rows.Image(0), LoadListModel::kImgInitial);
        // Scans every cell to prove the post for the link record reached no row.
        for (int r = 0; r < rows.rowCount(); ++r)
            for (int c = 0; c < LoadListModel::kColumns; ++c) QVERIFY(rows.Text(r, c) != QStringLiteral("X"));
        // After the window has gone, posts are dropped.
        CKavrexDlg* dlg = m_run->dlg;
        m_run->Close();
        dlg = nullptr;
        Q_UNUSED(dlg);
        // Delivers any posts still queued after the window closed. The test passes as long as this
        // runs through.
        QCoreApplication::processEvents();
    }

    // A state change made while the window's thread holds the program-state lock leaves the lock
    // held; one that takes the lock itself releases it.
    void stateChangeReleasesOnlyALockItTook()
    {
        CKavrexDlg& dlg = *m_run->dlg;
        std::mutex& lock = dlg.m_state.m_hStateLock;
        // The test thread is the window's thread, so holding the lock here stands for the window
        // holding it.
        lock.lock();
        // With false the change is made under the lock already held, and the lock is still held
        // afterwards. With true (206) the call takes the lock itself and leaves it free, as
        // FreeElsewhere checks.
        QCOMPARE(dlg.ChangeState(3, false), 1);
        QCOMPARE(dlg.GetState(false), 3);
        QVERIFY(!FreeElsewhere(lock));
        lock.unlock();
        QCOMPARE(dlg.ChangeState(2, true), 1);
        QCOMPARE(dlg.GetState(false), 2);
        QVERIFY(FreeElsewhere(lock));
        // From another thread the change is sent to the window's thread and waited for.
        int result = 0;
        // A change from another thread waits until the window's thread carries it out.
        // QTRY_COMPARE keeps the event loop running meanwhile, which lets that happen.
        std::thread worker([&] { result = dlg.ChangeState(6, true); });
        QTRY_COMPARE(result, 1);
        worker.join();
        QCOMPARE(dlg.GetState(false), 6);
        // State 6 relabels the start button to "resume initialisation" and enables the report
        // button. The label is updated through events, hence the wait.
        QTRY_COMPARE(dlg.m_btnStart->text(), QStringLiteral("Возобновить инициализацию"));
        QVERIFY(dlg.m_btnReport->isEnabled());
    }

    // A worker's conditional request is dropped once the state has moved on.
    void workerRequestsApplyOnlyInTheirState()
    {
        CKavrexDlg& dlg = *m_run->dlg;
        // Puts the window in state 6 so that the request below, which applies only in state 2,
        // must be dropped.
        dlg.ChangeState(6, true);
        StateRequest initialised;
        initialised.nState = ProgramState::Initialised;
        initialised.nOnlyIf = 2;
        initialised.nRunning = 0;
        dlg.PostStateRequest(initialised);
        // One pass of the event loop delivers the request, and it changes nothing.
        QCoreApplication::processEvents();
        QCOMPARE(dlg.GetState(false), 6);
        dlg.ChangeState(2, true);
        dlg.PostStateRequest(initialised);
        // In state 2 the same request applies: ProgramState::Initialised shows as state 3, and
        // nRunning 0 clears the running flag.
        QTRY_COMPARE(dlg.GetState(false), 3);
        QVERIFY(!dlg.m_state.m_bRunning.load());
    }

    void busyLimitFollowsTheBox_data()
    {
        // The limit is the selected index plus one (0 gives 1, 299 gives 300). With no selection
        // (-1) it falls back to 1.
        QTest::addColumn<int>("index");
        QTest::addColumn<int>("limit");
        QTest::newRow("first item") << 0 << 1;
        QTest::newRow("last item") << 299 << 300;
        QTest::newRow("no selection") << -1 << 1;
    }
    void busyLimitFollowsTheBox()
    {
        QFETCH(int, index);
        QFETCH(int, limit);
        m_run->dlg->m_cbThreads->setCurrentIndex(index);
        QCOMPARE(m_run->dlg->m_state.m_nMaxBusy.load(), limit);
    }

    void checkBoxFlagsFollowTheirBoxes()
    {
        CKavrexDlg& dlg = *m_run->dlg;
        // Each box's checked state is read back through the window's flag, not the widget.
        dlg.m_chkIgnoreNvram->setChecked(true);
        QVERIFY(dlg.IsIgnoreNvramChecked());
        dlg.m_chkErasePage->setChecked(false);
        QVERIFY(!dlg.m_state.m_bErasePage.load());
        dlg.m_chkNodeDevices->setChecked(false);
        QVERIFY(!dlg.m_state.m_bNodeDevices.load());
    }

    void deviceListRefusesRowsPastItsLimit()
    {
        // A model of its own, apart from the window's list, so only these rows count toward the
        // limit.
        LoadListModel model;
        // The same lift pointer fills kMaxRows-1 rows; repeats are taken as separate rows.
        std::vector<Device*> many(LoadListModel::kMaxRows - 1, Lift(1, DeviceState::InitWaiting));
        const int32_t before = ErrorCount().load();
        model.AddTasks(many);
        // The last free row is granted and its index, kMaxRows-1, is returned. Each refused add
        // returns -1 and raises the global error count by one, hence before + 2.
        QCOMPARE(model.AddTask(Lift(2, DeviceState::InitWaiting)), LoadListModel::kMaxRows - 1);
        QCOMPARE(model.AddTask(Lift(3, DeviceState::InitWaiting)), -1);
        QCOMPARE(model.AddTask(Lift(4, DeviceState::InitWaiting)), -1);
        QCOMPARE(model.rowCount(), LoadListModel::kMaxRows);
        QCOMPARE(ErrorCount().load(), before + 2);
    }

    // Both lists draw grid lines: below each row and right of each cell.
    void bothListsShowGridLines()
    {
        CKavrexDlg& dlg = *m_run->dlg;
        LiftDevice* lift = Lift(1, DeviceState::InitWaiting);
        auto* selection = new FirmwareSelection;
        static FirmwareEntry entry;
        (*selection)[0] = &entry;
        lift->m_pSelection = selection;
        dlg.OnAddUpdateRows(selection, lift);
        // Waits until the window is on screen so that grab() returns painted pixels.
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        for (QTreeView* list : {static_cast<QTreeView*>(&dlg.m_LoadList), static_cast<QTreeView*>(&dlg.m_UpdateList)}) {
            const QImage image = list->viewport()->grab().toImage();
            // Samples row 0, column 1 in both lists: the bottom and right edges must be in the
            // palette's Mid colour. A point two pixels above the bottom must not be, so the cell
            // is not filled with the grid colour.
            const QRect cell = list->visualRect(list->model()->index(0, 1));
            const QRgb grid = list->palette().color(QPalette::Mid).rgb();
            QCOMPARE(image.pixel(cell.center().x(), cell.bottom()), grid);
            QCOMPARE(image.pixel(cell.right(), cell.center().y()), grid);
            QVERIFY(image.pixel(cell.center().x(), cell.bottom() - 2) != grid);
        }
    }

    void aboutBoxShowsTheProgramsIcon()
    {
        CAboutDlg about;
        QLabel* icon = nullptr;
        // The icon is taken to be the label with no text; if there are several, the last one found
        // is used.
        for (QLabel* label : about.findChildren<QLabel*>())
            if (label->text().isEmpty()) icon = label;
        QVERIFY(icon);
        QVERIFY(!icon->pixmap().isNull());
        // Compares against the main window's icon drawn at 32 by 32.
        QCOMPARE(icon->pixmap().toImage(), m_run->dlg->windowIcon().pixmap(32, 32).toImage());
    }

    void aboutBoxShowsTheVersionOnce()
    {
        CAboutDlg about;
        const uint16_t* v = m_run->App().m_wVersion;
        // Builds the four parts of the version joined by dots, for example 1.2.0.7.
        const QString version = QStringLiteral("%1.%2.%3.%4").arg(v[0]).arg(v[1]).arg(v[2]).arg(v[3]);
        about.show();
        about.repaint();
        // Two repaints in a row must leave the edit's text unchanged, so showing the version does
        // not repeat it.
        about.repaint();
        QCOMPARE(about.m_edit->text(), version);
        QCOMPARE(about.windowTitle(), QStringLiteral("О проекте Kavrex"));
    }
};

// Creates the application object and runs every private slot, with init before and cleanup after
// each one.
QTEST_MAIN(WindowPartsTest)
#include "test_window_parts.moc"
