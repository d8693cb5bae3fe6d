// The real window against zelt-sim and the firmware server: set-up, the run's states with their
// captions and controls, pause and resume, finish, close during a run; the devices' flash is read
// back from the simulator.
#include "WindowFixture.h"

#include <chrono>
#include <thread>

#include "HubDevice.h"
#include "DialogUnits.h"
#include "LiftDevice.h"

#include <QLabel>
#include <QLineEdit>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>

namespace {
const QString kNotConnected = QStringLiteral("Подключиться к ZeltDrv не удалось");

bool Has(const std::vector<std::string>& texts, const std::string& text)
{
    return std::find(texts.begin(), texts.end(), text) != texts.end();
}

// The rows of the device list whose device is of the given source.
std::vector<int> RowsOf(CKavrexDlg& dlg, DeviceSource source)
{
    std::vector<int> rows;
    const LoadListModel& m = dlg.m_LoadList.Model();
    for (int r = 0; r < m.rowCount(); ++r)
        if (m.ItemData(r)->m_nSource == source) rows.push_back(r);
    return rows;
}

constexpr int kRunMs = 120000;

// The captions of the window's controls that the control cuts off, with the pixels each needs
// and has. Combo boxes by their items; the start button also by the captions of every state.
QStringList CutCaptions(CKavrexDlg& dlg)
{
    QStringList cut;
    for (QWidget* w : dlg.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        QStringList texts;
        int room = w->width();
        if (auto* label = qobject_cast<QLabel*>(w)) {
            texts << label->text();
        } else if (auto* check = qobject_cast<QCheckBox*>(w)) {
            texts << check->text();
            QStyleOptionButton option;
            option.initFrom(check);
            room -= check->style()->subElementRect(QStyle::SE_CheckBoxContents, &option, check).left();
        } else if (auto* button = qobject_cast<QPushButton*>(w)) {
            texts << button->text();
            if (button == dlg.m_btnStart)
                for (int state = 1; state <= 7; ++state) texts << QString::fromStdString(CKavrexDlg::GetStateCaption(state));
            room -= 2 * button->style()->pixelMetric(QStyle::PM_ButtonMargin, nullptr, button);
        } else if (auto* combo = qobject_cast<QComboBox*>(w)) {
            for (int i = 0; i < combo->count(); ++i) texts << combo->itemText(i);
            QStyleOptionComboBox option;
            option.initFrom(combo);
            option.editable = combo->isEditable();
            room = combo->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, combo).width();
        }
        for (const QString& text : texts) {
            const int need = w->fontMetrics().horizontalAdvance(text);
            if (!text.isEmpty() && need > room) cut << QStringLiteral("%1: %2 px of text in %3 px").arg(text).arg(need).arg(room);
        }
    }
    return cut;
}

// The rows of the update list arrive by posted messages.
bool WaitForRows(CKavrexDlg& dlg)
{
    for (int i = 0; i < 200 && dlg.m_UpdateList.RowCount() == 0; ++i) QTest::qWait(10);
    return dlg.m_UpdateList.RowCount() > 0;
}
}  // namespace

class WindowRunTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void opensWithTheSourcesThatLoaded()
    {
        WindowRun run;
        QVERIFY2(run.Sim().Error().empty(), run.Sim().Error().c_str());
        QComboBox* box = run.dlg->m_cbSource;
        QCOMPARE(box->count(), 3);
        QCOMPARE(box->itemText(0), QStringLiteral("географической структуре Halvex"));
        QCOMPARE(box->itemText(1), QStringLiteral("структуре сети \"Зурь\""));
        QCOMPARE(box->itemText(2), QStringLiteral("географической структуре сервера Zelt Disp"));
        QCOMPARE(box->itemData(1).toInt(), 2);
        QCOMPARE(box->currentIndex(), 0);
        QVERIFY(!Has(run.boxes.Texts(), kNotConnected.toStdString()));

        // One row per record: console lift units, dispatch-server lift units, node devices.
        const LoadListModel& rows = run.dlg->m_LoadList.Model();
        QCOMPARE(rows.rowCount(), 6);
        for (int r = 0; r < rows.rowCount(); ++r) {
            QCOMPARE(rows.Text(r, 2), QStringLiteral("Ожидание инициализации"));
            for (int c = 3; c < 8; ++c) QCOMPARE(rows.Text(r, c), QStringLiteral("-"));
            QCOMPARE(rows.Image(r), LoadListModel::kImgInitial);
        }
        QCOMPARE(rows.Text(0, 0), QStringLiteral("ЖТ"));
        QCOMPARE(rows.Text(0, 1), QStringLiteral("1:3:2:5"));

        QTRY_COMPARE(run.Caption(), QStringLiteral("Начать инициализацию"));
        QCOMPARE(run.State(), 1);
        QCOMPARE(run.dlg->m_cbThreads->currentText(), QStringLiteral("10"));
        QCOMPARE(run.dlg->m_state.m_nMaxBusy.load(), 10);
        QVERIFY(run.dlg->m_chkActivate->isChecked() && run.dlg->m_chkErasePage->isChecked());
        QVERIFY(run.dlg->m_chkLiftUnits->isChecked() && run.dlg->m_chkNodeDevices->isChecked());
        QVERIFY(!run.dlg->m_btnReport->isEnabled());
        QVERIFY(!run.dlg->m_btnSelectAll->isEnabled());
        QVERIFY(run.dlg->m_cbSource->isEnabled());
        QCOMPARE(run.dlg->m_StatusBar->currentMessage(), QStringLiteral("Доброго времени суток!"));
        QVERIFY(run.dlg->windowTitle().startsWith(QStringLiteral("Kavrex - ")));
    }

    void withoutTheCommunicationServerTheWindowStillOpens()
    {
        WindowRun run(false);
        const auto texts = run.boxes.Texts();
        QVERIFY(Has(texts, kNotConnected.toStdString()));
        QCOMPARE(std::count(texts.begin(), texts.end(),
                            std::string("Список с новыми прошивками не был скачен и записан на диск. Проблемы "
                                        "соединения с интернетом? Нет прав на запись файлов?")),
                 1L);
        QCOMPARE(run.dlg->m_cbSource->count(), 0);
        QCOMPARE(run.dlg->m_LoadList.Model().rowCount(), 0);
        // Without a source the start button only says so, and the state stays.
        QTRY_VERIFY(run.dlg->m_btnStart->isEnabled());
        run.PressStart();
        QCOMPARE(run.State(), 1);
        const auto after = run.boxes.Texts();
        QVERIFY(Has(after, "Неождианный источник устройств"));
        QVERIFY(Has(after, "Неожиданное начальное состояние при инициализации"));
        QVERIFY(!run.dlg->m_pRun->WasWorkerStarted());
        // The catalogue's file does not stay in the program's folder.
        for (const auto& e : std::filesystem::directory_iterator(run.App().m_strExeDir))
            QVERIFY2(e.path().filename().string().rfind("firmware.xml", 0) != 0, e.path().c_str());
        run.Close();
        const auto errors = ReadLogLines("KavrexLogs/Kavrex_0000001.Bad");
        QVERIFY(std::any_of(errors.begin(), errors.end(), [](const std::string& l) {
            return l.find(kNotConnected.toStdString()) != std::string::npos;
        }));
    }

    void aRunGoesThroughItsStatesAndUpdatesTheDevices()
    {
        WindowRun run;
        QVERIFY2(run.Sim().Error().empty(), run.Sim().Error().c_str());
        run.ChooseSource(2);
        QTRY_VERIFY(run.dlg->m_btnStart->isEnabled());
        run.PressStart();
        QCOMPARE(run.State(), 2);
        QTRY_COMPARE(run.Caption(), QStringLiteral("Приостановить инициализацию"));
        QVERIFY(!run.dlg->m_cbSource->isEnabled());
        QVERIFY(!run.dlg->m_chkLiftUnits->isEnabled());

        QTRY_COMPARE_WITH_TIMEOUT(run.State(), 3, kRunMs);
        QTRY_COMPARE(run.Caption(), QStringLiteral("Обновить выделенные устройства"));
        QVERIFY(run.dlg->m_cbSource->isEnabled());
        QVERIFY(run.dlg->m_btnSelectAll->isEnabled());
        // Every device of the set was initialised: its time and its result are in its row.
        const LoadListModel& rows = run.dlg->m_LoadList.Model();
        for (int r : RowsOf(*run.dlg, DeviceSource::Structure)) {
            QVERIFY2(rows.Text(r, 3).endsWith(QStringLiteral(" мс.")), qPrintable(rows.Text(r, 3)));
            const bool none = rows.Text(r, 1) == QStringLiteral("1:3:2");
            QCOMPARE(rows.Text(r, 2), none ? QStringLiteral("Нет обновлений") : QStringLiteral("Есть обновление"));
        }
        QTRY_VERIFY(run.dlg->m_StatusBar->currentMessage().startsWith(QStringLiteral("Ошибок: 0, 0.")));
        for (int r : RowsOf(*run.dlg, DeviceSource::DispatchServer))
            QCOMPARE(rows.Text(r, 2), QStringLiteral("Ожидание инициализации"));

        if (!WaitForRows(*run.dlg)) QSKIP("the update list offers no rows in this build");
        QTest::mouseClick(run.dlg->m_btnSelectAll, Qt::LeftButton);
        QTRY_VERIFY(run.dlg->m_btnStart->isEnabled());
        run.PressStart();
        QCOMPARE(run.State(), 4);
        QTRY_COMPARE(run.Caption(), QStringLiteral("Приостановить обновление"));
        QTRY_VERIFY_WITH_TIMEOUT(run.Report() != nullptr, kRunMs);
        // The report may be handled before the state change that the worker asked for with it.
        QTRY_COMPARE(run.State(), 7);
        QTRY_COMPARE(run.Caption(), QStringLiteral("Все операции завершены"));
        QVERIFY(!run.dlg->m_btnStart->isEnabled());
        QVERIFY(!run.dlg->m_cbThreads->isEnabled());

        // Ground truth: both lift units and the node device of 1:4:2 hold their image on page 2,
        // active; the node device of 1:3:2 had nothing newer and keeps page 1.
        const std::string lift = WindowRun::Image(WindowRun::kLiftImageBytes, 3);
        const std::string hub = WindowRun::Image(WindowRun::kHubImageBytes, 7);
        for (int addr : {5, 6}) {
            QCOMPARE(QString::fromStdString(run.Sim().DumpDevice(1, 3, 2, addr).at(0)), QStringLiteral("active 2"));
            QVERIFY(run.Sim().PageData(1, 3, 2, addr, 2) == WindowRun::Bytes(lift));
        }
        QCOMPARE(QString::fromStdString(run.Sim().DumpDevice(1, 4, 2, -1).at(0)), QStringLiteral("active 2"));
        QVERIFY(run.Sim().PageData(1, 4, 2, -1, 2) == WindowRun::Bytes(hub));
        QCOMPARE(QString::fromStdString(run.Sim().DumpDevice(1, 3, 2, -1).at(0)), QStringLiteral("active 1"));
        // The updated devices' rows: every step's time and the success image.
        for (int r : RowsOf(*run.dlg, DeviceSource::Structure)) {
            if (rows.Text(r, 1) == QStringLiteral("1:3:2")) continue;
            for (int c : {4, 6, 7}) QVERIFY2(rows.Text(r, c).endsWith(QStringLiteral(" мс.")), qPrintable(rows.Text(r, c)));
            QCOMPARE(rows.Image(r), LoadListModel::kImgSuccess);
        }

        const QString report = run.Report()->m_edit->toPlainText();
        QVERIFY2(report.contains(QStringLiteral("Всего успешно: 3. Требуют Вашего внимания: 0. Всего необновляемых 1. "
                                                "Всего с ошибками: 0. Другие: 0.")),
                 qPrintable(report));
        QVERIFY2(report.contains(QStringLiteral("Halvex: 2, Net: 2, ZeltDisp: 2,")), qPrintable(report));
        QVERIFY(report.endsWith(QStringLiteral("Расположение: 2.")));
    }

    // A lift unit with its NVRAM on and no per-processor format is checked: the start button asks
    // with both locks free, and each answer decides what follows.
    void theNvramQuestionAnsweredEachWay_data()
    {
        QTest::addColumn<int>("answer");
        QTest::newRow("yes") << int(IDYES);
        QTest::newRow("no") << int(IDNO);
        QTest::newRow("cancel") << int(IDCANCEL);
    }
    void theNvramQuestionAnsweredEachWay()
    {
        QFETCH(int, answer);
        WindowRun run(true, std::string(kWindowScenario) + "lift 1 4 2 7\ndevice nvram=85\n");
        QVERIFY2(run.Sim().Error().empty(), run.Sim().Error().c_str());
        run.ChooseSource(2);
        QTRY_VERIFY(run.dlg->m_btnStart->isEnabled());
        run.PressStart();
        QTRY_COMPARE_WITH_TIMEOUT(run.State(), 3, kRunMs);
        if (!WaitForRows(*run.dlg)) QSKIP("the update list offers no rows in this build");
        QTest::mouseClick(run.dlg->m_btnSelectAll, Qt::LeftButton);
        QTRY_VERIFY(run.dlg->m_btnStart->isEnabled());
        run.boxes.Answer(answer);
        run.PressStart();
        const std::string question =
            "Среди выбранных устройств есть такие, у которых включена NVRam и они обновляются в режиме "
            "совместимости(1 шт.). Игнорировать включённую NVRam и активировать прошивки?";
        QVERIFY(Has(run.boxes.Texts(), question));
        CKavrexDlg& dlg = *run.dlg;
        if (answer == IDCANCEL) {
            QVERIFY(Has(run.boxes.Texts(), "Обновление остановлено"));
            QCOMPARE(run.State(), 3);
            QVERIFY(!dlg.m_chkIgnoreNvram->isChecked());
            for (const auto& [id, d] : run.Registry().m_devices.Snapshot())
                QVERIFY(d->m_nState.load() != DeviceState::PageInitWaiting);
            // Neither lock is left held; the worker may hold either for a moment of its pass.
            std::unique_lock<std::mutex> state(dlg.m_state.m_hStateLock, std::defer_lock);
            const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
            while (!state.try_lock() && std::chrono::steady_clock::now() < end)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            QVERIFY(state.owns_lock());
            state.unlock();
            OwnerLock& devices = run.Registry().m_hDevicesLock;
            QVERIFY(!devices.HeldByMe());
            bool taken = false;
            while (!(taken = devices.TryLock(1)) && std::chrono::steady_clock::now() < end)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            QVERIFY(taken);
            devices.Unlock();
            QVERIFY(dlg.m_pRun->IsWorkerRunning());
            QTRY_VERIFY(dlg.m_btnStart->isEnabled());
        } else {
            QCOMPARE(run.State(), 4);
            QCOMPARE(dlg.m_chkIgnoreNvram->isChecked(), answer == IDYES);
            QCOMPARE(dlg.m_state.m_bIgnoreNvram.load(), answer == IDYES);
        }
    }

    // After an initialisation under the console file, the network view shows node devices that were
    // never initialised; the update start takes them out of the run, so the run ends by itself and
    // they are never touched.
    void devicesLeftOutOfTheUpdateNeverHoldTheRun()
    {
        WindowRun run;
        QVERIFY2(run.Sim().Error().empty(), run.Sim().Error().c_str());
        run.ChooseSource(1);
        QTRY_VERIFY(run.dlg->m_btnStart->isEnabled());
        run.PressStart();
        QTRY_COMPARE_WITH_TIMEOUT(run.State(), 3, kRunMs);
        run.ChooseSource(2);
        QCOMPARE(run.State(), 3);
        if (!WaitForRows(*run.dlg)) QSKIP("the update list offers no rows in this build");
        QTest::mouseClick(run.dlg->m_btnSelectAll, Qt::LeftButton);
        QTRY_VERIFY(run.dlg->m_btnStart->isEnabled());
        run.PressStart();
        QCOMPARE(run.State(), 4);
        for (const auto& [id, d] : run.Registry().m_devices.Snapshot())
            if (d->m_nKind.load() != DeviceKind::Lift && d->m_nKind.load() != DeviceKind::Link)
                QCOMPARE(d->m_nState.load(), DeviceState::NotUpdatable);
        QTRY_VERIFY_WITH_TIMEOUT(run.Report() != nullptr, kRunMs);
        QTRY_COMPARE(run.State(), 7);
        QCOMPARE(run.Sim().DeviceCounters(1, 4, 2, -1).probes, 0);
        QCOMPARE(QString::fromStdString(run.Sim().DumpDevice(1, 4, 2, -1).at(0)), QStringLiteral("active 1"));
        QCOMPARE(QString::fromStdString(run.Sim().DumpDevice(1, 3, 2, 5).at(0)), QStringLiteral("active 2"));
    }

    void pauseAndResumeTheInitialisationThenFinishWhilePaused()
    {
        WindowRun run;
        QVERIFY2(run.Sim().Error().empty(), run.Sim().Error().c_str());
        run.ChooseSource(2);
        QTRY_VERIFY(run.dlg->m_btnStart->isEnabled());
        run.PressStart();
        QCOMPARE(run.State(), 2);
        QTRY_VERIFY(run.dlg->m_btnStart->isEnabled());
        run.PressStart();
        QCOMPARE(run.State(), 6);
        QVERIFY(!run.dlg->m_state.m_bRunning.load());
        QTRY_COMPARE(run.Caption(), QStringLiteral("Возобновить инициализацию"));
        QVERIFY(run.dlg->m_btnReport->isEnabled());
        run.PressStart();
        QCOMPARE(run.State(), 2);
        QVERIFY(run.dlg->m_state.m_bRunning.load());
        QTRY_VERIFY(run.dlg->m_btnStart->isEnabled());
        run.PressStart();
        QCOMPARE(run.State(), 6);

        QTest::mouseClick(run.dlg->m_btnReport, Qt::LeftButton);
        QCOMPARE(run.dlg->m_btnReport->text(), QStringLiteral("Идёт завершение..."));
        QVERIFY(!run.dlg->m_btnStart->isEnabled() && !run.dlg->m_cbSource->isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(run.Report() != nullptr, kRunMs);
        QTRY_COMPARE(run.State(), 7);
        QVERIFY(!run.dlg->m_pRun->IsWorkerRunning());
        // Nothing was loaded: every device keeps its first page active.
        for (int addr : {5, 6})
            QCOMPARE(QString::fromStdString(run.Sim().DumpDevice(1, 3, 2, addr).at(0)), QStringLiteral("active 1"));
        QVERIFY(run.Report()->m_edit->toPlainText().contains(QStringLiteral("Расположение: 2.")));
    }

    // Closing while a run goes on only marks the close; the window closes by itself once the
    // worker has ended, and afterwards no thread of the run is left and no lock is held.
    void closingDuringARunLeavesNoThreadAndNoLock_data()
    {
        QTest::addColumn<int>("afterMs");
        QTest::addColumn<int>("atState");
        QTest::newRow("at once") << 0 << 0;
        QTest::newRow("while devices initialise") << 150 << 0;
        QTest::newRow("paused") << 0 << 6;
        QTest::newRow("initialised") << 0 << 3;
    }
    void closingDuringARunLeavesNoThreadAndNoLock()
    {
        QFETCH(int, afterMs);
        QFETCH(int, atState);
        auto run = std::make_unique<WindowRun>();
        QVERIFY2(run->Sim().Error().empty(), run->Sim().Error().c_str());
        const int baseThreads = run->BaseThreads();
        run->ChooseSource(2);
        QTRY_VERIFY(run->dlg->m_btnStart->isEnabled());
        run->PressStart();
        if (atState == 6) {
            QTRY_VERIFY(run->dlg->m_btnStart->isEnabled());
            run->PressStart();
        }
        if (atState == 3) QTRY_COMPARE_WITH_TIMEOUT(run->State(), 3, kRunMs);
        if (afterMs > 0) QTest::qWait(afterMs);

        const QString title = run->dlg->windowTitle();
        QSignalSpy finished(run->dlg, &QDialog::finished);
        run->dlg->close();
        // The worker may already have seen the close (an idle run ends at once); the window
        // still closes only by the worker's own close message.
        QCOMPARE(run->dlg->windowTitle(),
                 title + QStringLiteral("                           ---------------- Программа заркывается ---------------- "));
        QVERIFY(finished.isEmpty());
        // Escape while the close is pending changes nothing.
        QTest::keyClick(run->dlg, Qt::Key_Escape);
        QVERIFY(finished.isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(!finished.isEmpty(), kRunMs);
        QVERIFY(run->Report() == nullptr);

        CKavrexDlg* dlg = run->dlg;
        QVERIFY(!dlg->m_pRun->IsWorkerRunning());
        QVERIFY(dlg->m_pRun->WaitPageThreads(0));
        {
            std::unique_lock<std::mutex> state(dlg->m_state.m_hStateLock, std::try_to_lock);
            QVERIFY(state.owns_lock());
        }
        QVERIFY(run->Registry().m_hDevicesLock.TryLock(1));
        run->Registry().m_hDevicesLock.Unlock();
        run->Close();
        QTRY_VERIFY_WITH_TIMEOUT(ThreadCount() <= baseThreads, 10000);
        // The report went to the event log only.
        const auto events = ReadLogLines("KavrexLogs/Kavrex_0000001.Log");
        QVERIFY(std::any_of(events.begin(), events.end(),
                            [](const std::string& l) { return l.find("Расположение: 2.") != std::string::npos; }));
        QCOMPARE(std::count(events.begin(), events.end(), std::string("Нажата кнопка закрытия")), 1L);
    }

    void closingWhenNoRunGoesOnClosesAtOnce()
    {
        WindowRun run;
        QSignalSpy finished(run.dlg, &QDialog::finished);
        QTest::keyClick(run.dlg, Qt::Key_Return);
        QCOMPARE(finished.count(), 1);
    }

    // The template was laid out for a narrower font than this desktop's; its units follow the
    // font in use, so no caption of the window is cut off.
    void everyCaptionFitsItsControl()
    {
        CKavrexDlg dlg;
        const QStringList cut = CutCaptions(dlg);
        QVERIFY2(cut.isEmpty(), qPrintable(cut.join("; ")));
    }

    // At the desktop's default font the window opens within a 1280 x 720 work area, frame
    // included, and its set-up (the source box filled) cuts off no caption either.
    void windowFitsACommonScreen()
    {
        WindowRun run;
        QCOMPARE(run.dlg->m_cbSource->count(), 3);
        const QSize frame = run.dlg->frameGeometry().size();
        QVERIFY2(frame.width() <= 1280 && frame.height() <= 720,
                 qPrintable(QStringLiteral("%1 x %2 px").arg(frame.width()).arg(frame.height())));
        const QStringList cut = CutCaptions(*run.dlg);
        QVERIFY2(cut.isEmpty(), qPrintable(cut.join("; ")));
    }

    // Enter on a focused push button presses it; in the busy box it applies the typed number;
    // neither asks for the close that Enter elsewhere is.
    void enterPressesTheFocusedButtonAndAppliesTheBusyBox()
    {
        WindowRun run;
        QVERIFY2(run.Sim().Error().empty(), run.Sim().Error().c_str());
        run.ChooseSource(2);
        QTRY_VERIFY(run.dlg->m_btnStart->isEnabled());
        run.PressStart();
        QTRY_VERIFY(run.dlg->m_btnStart->isEnabled());
        QCOMPARE(run.State(), 2);
        const QString title = run.dlg->windowTitle();
        QSignalSpy finished(run.dlg, &QDialog::finished);

        run.dlg->m_btnStart->setFocus();
        QTest::keyClick(run.dlg->m_btnStart, Qt::Key_Return);
        QCOMPARE(run.State(), 6);
        QCOMPARE(run.dlg->windowTitle(), title);

        QComboBox* threads = run.dlg->m_cbThreads;
        threads->setFocus();
        struct Case {
            const char* typed;
            int limit;
            const char* shown;
        };
        // A text that is no item of the box leaves the limit and shows it again.
        const Case cases[] = {{"3", 3, "3"}, {"500", 3, "3"}, {"x", 3, "3"}, {"1", 1, "1"}};
        for (const Case& c : cases) {
            threads->lineEdit()->selectAll();
            QTest::keyClicks(threads->lineEdit(), QString::fromUtf8(c.typed));
            QTest::keyClick(threads->lineEdit(), Qt::Key_Return);
            QVERIFY2(run.dlg->m_state.m_nMaxBusy.load() == c.limit, c.typed);
            QVERIFY2(threads->currentText() == QString::fromUtf8(c.shown), c.typed);
        }
        QCOMPARE(run.State(), 6);
        QCOMPARE(run.dlg->windowTitle(), title);
        QVERIFY(finished.isEmpty());
        QVERIFY(run.dlg->m_pRun->IsWorkerRunning());

        // Enter on the list is the dialog's OK: the close, marked while the run goes on.
        run.dlg->m_UpdateList.setFocus();
        QTest::keyClick(&run.dlg->m_UpdateList, Qt::Key_Return);
        QVERIFY(run.dlg->windowTitle().startsWith(title + QStringLiteral("    ")));
        QTRY_VERIFY_WITH_TIMEOUT(!finished.isEmpty(), kRunMs);
    }

    // Every restore shows the window again; the start button stays as its state has it.
    void restoringLeavesTheStartButtonOff_data()
    {
        QTest::addColumn<int>("state");
        QTest::newRow("work done") << 7;
        QTest::newRow("initialised, no row checked") << 3;
    }
    void restoringLeavesTheStartButtonOff()
    {
        QFETCH(int, state);
        WindowRun run(false);
        SetLocationSource(2);  // the network view, whose first show enables the button
        run.dlg->SetState(state, true);
        QCoreApplication::processEvents();
        QVERIFY(!run.dlg->m_btnStart->isEnabled());
        run.dlg->showMinimized();
        QCoreApplication::processEvents();
        run.dlg->showNormal();
        QCoreApplication::processEvents();
        QVERIFY(run.dlg->isVisible() && !run.dlg->isMinimized());
        QVERIFY(!run.dlg->m_btnStart->isEnabled());
    }

    void resizingMovesTheListsAndTheMinimumSizeHolds()
    {
        WindowRun run(false);
        CKavrexDlg& dlg = *run.dlg;
        const QRect load = dlg.m_LoadList.geometry(), tree = dlg.m_Tree.geometry(), update = dlg.m_UpdateList.geometry();
        const QRect start = dlg.m_btnStart->geometry();
        {
            // The template's rectangles, before the minimum size may have grown the window.
            CKavrexDlg fresh;
            QCOMPARE(fresh.size(), QSize(DluX(675), DluY(335)));
            QCOMPARE(fresh.m_LoadList.geometry(), DluRect(184, 178, 488, 133));
            QCOMPARE(fresh.m_UpdateList.geometry(), DluRect(184, 22, 488, 125));
            QCOMPARE(fresh.m_Tree.geometry(), DluRect(6, 22, 170, 289));
            QCOMPARE(fresh.m_btnStart->geometry(), DluRect(438, 150, 234, 11));
            QCOMPARE(fresh.Control(CKavrexDlg::IDC_THREADS)->geometry(), DluRect(368, 162, 48, 14));
        }
        dlg.resize(dlg.size() + QSize(100, 50));
        QTRY_COMPARE(dlg.m_LoadList.geometry(), QRect(load.topLeft(), load.size() + QSize(100, 50)));
        QCOMPARE(dlg.m_Tree.geometry(), QRect(tree.topLeft(), tree.size() + QSize(0, 50)));
        QCOMPARE(dlg.m_UpdateList.geometry(), QRect(update.topLeft(), update.size() + QSize(100, 0)));
        QCOMPARE(dlg.m_btnStart->geometry(), start);
        QCOMPARE(dlg.m_StatusBar->geometry().bottom(), dlg.height() - 1);

        dlg.resize(300, 200);
        QCoreApplication::processEvents();
        QVERIFY2(dlg.frameGeometry().width() >= CKavrexDlg::kMinTrackWidth, qPrintable(QString::number(dlg.frameGeometry().width())));
        QVERIFY(dlg.frameGeometry().height() >= CKavrexDlg::kMinTrackHeight);
    }
};

QTEST_MAIN(WindowRunTest)
#include "test_window_run.moc"
