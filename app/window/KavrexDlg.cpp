/*
 * Builds and runs the program's main window. The constructor places every control at a fixed
 * dialog-unit rectangle and connects the handlers. OnInitDialog runs once; it connects the flash
 * console, fetches and parses the firmware catalogue unless a stop signal has come, creates the
 * update run, and fills the location-source box. Each later resize grows or shrinks the lists and
 * the tree by the change from the size kept in m_rcClient. Enter, Escape and the window's close
 * button all end in OnClose, while F1 and the context menu open the about box.
 */
#include "KavrexDlg.h"

#include "AboutDlg.h"
#include "AppLogs.h"
#include "BadLog.h"
#include "DeviceLoaders.h"
#include "DeviceRegistry.h"
#include "DialogUnits.h"
#include "Error.h"
#include "ErrorXML.h"
#include "KavrexApp.h"
#include "KavrexCfg.h"
#include "MessageBoxes.h"
#include "ProgramIcon.h"
#include "TempFile.h"
#include "UpdateRun.h"
#include "Text.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QStatusBar>

namespace {
// A nonzero id gives the control an object name of "ctl" followed by the id (1000 becomes
// "ctl1000") and a controlId property, which is how Control finds it later. Id 0, used for labels,
// only sets the geometry, so those controls cannot be looked up.
template <class W>
W* Place(W* widget, int id, const QRect& rect)
{
    if (id != 0) {
        widget->setObjectName(QStringLiteral("ctl%1").arg(id));
        widget->setProperty("controlId", id);
    }
    widget->setGeometry(rect);
    return widget;
}

QPushButton* Button(QWidget* parent, int id, const char* text, const QRect& rect, bool enabled)
{
    auto* b = Place(new QPushButton(QString::fromUtf8(text), parent), id, rect);
    b->setAutoDefault(false);  // Enter goes to the window, which presses the focused button
    b->setEnabled(enabled);
    return b;
}

QCheckBox* Check(QWidget* parent, int id, const char* text, const QRect& rect)
{
    return Place(new QCheckBox(QString::fromUtf8(text), parent), id, rect);
}

QLabel* Label(QWidget* parent, const char* text, const QRect& rect)
{
    auto* l = Place(new QLabel(QString::fromUtf8(text), parent), 0, rect);
    // Plain text, so a caption is never taken as rich-text markup.
    l->setTextFormat(Qt::PlainText);
    return l;
}

// A closed combo box is as tall as an edit line; the template's height is its dropped list.
constexpr int kComboHeight = 14;
}  // namespace

// m_rcClient takes the starting size before resize, so OnSize measures every later change from it.
// OnSize moves nothing until OnInitDialog has set m_bInitDone. FitCaptions and the handlers come
// after all controls exist, since they reach every child.
CKavrexDlg::CKavrexDlg(QWidget* parent)
    : QDialog(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      m_Tree(this), m_UpdateList(this), m_LoadList(this)
{
    setWindowTitle(QStringLiteral("Kavrex"));
    m_hIcon = ProgramIcon();
    setSizeGripEnabled(false);

    Place(&m_Tree, IDC_TREE, DluRect(6, 22, 170, 289));
    Place(&m_LoadList, IDC_LOAD_LIST, DluRect(184, 178, 488, 133));
    Place(&m_UpdateList, IDC_UPDATE_LIST, DluRect(184, 22, 488, 125));
    m_btnStart = Button(this, IDC_START, "Инициализировать согласно выбранному расположению",
                        DluRect(438, 150, 234, 11), true);
    m_chkActivate = Check(this, IDC_ACTIVATE, "Активировать после загрузки", DluRect(184, 166, 137, 8));
    m_chkActivate->setEnabled(false);
    m_chkErasePage = Check(this, IDC_ERASE_PAGE, "Очистить страницу при необходимости", DluRect(184, 151, 145, 8));
    m_chkErasePage->setEnabled(false);
    m_cbSource = Place(new QComboBox(this), IDC_SOURCE, DluRect(123, 2, 169, kComboHeight));
    m_lblSource = Label(this, "Расположение лифтов согласно:", DluRect(6, 3, 111, 10));
    m_btnNvramOff = Button(this, IDC_NVRAM_OFF, "Выбрать прошивки с откл. NVRam", DluRect(303, 2, 120, 13), false);
    m_cbThreads = Place(new QComboBox(this), IDC_THREADS, DluRect(368, 162, 48, kComboHeight));
    m_cbThreads->setEditable(true);
    m_cbThreads->setInsertPolicy(QComboBox::NoInsert);
    // The entries run from 1 to 300 with nothing current; OnInitDialog later picks index 9, the
    // entry "10".
    for (int i = 1; i <= 300; ++i) m_cbThreads->addItem(QString::number(i));
    m_cbThreads->setCurrentIndex(-1);
    m_lblThreads = Label(this, "Потоков:", DluRect(334, 166, 32, 8));
    m_btnReport = Button(this, IDC_REPORT, "Завершить, показать отчёт", DluRect(571, 2, 101, 13), false);
    m_chkIgnoreNvram = Check(this, IDC_IGNORE_NVRAM, "Игнорировать вкл. NVRam", DluRect(334, 151, 99, 9));
    m_btnSelectAll = Button(this, IDC_SELECT_ALL, "Выбрать все", DluRect(426, 2, 50, 13), false);
    m_btnClearAll = Button(this, IDC_CLEAR_ALL, "Снять все выделения ", DluRect(479, 2, 81, 13), false);
    m_chkLiftUnits = Check(this, IDC_LIFT_UNITS, "ЖТ", DluRect(441, 164, 25, 10));
    // Both extra filter boxes start hidden, and OnInitDialog sets their checks.
    m_chkLiftUnits->hide();
    m_chkNodeDevices = Check(this, IDC_NODE_DEVICES, "Узловые устройства", DluRect(473, 164, 86, 10));
    m_chkNodeDevices->hide();

    m_rcClient = QSize(DluX(675), DluY(335));
    resize(m_rcClient);
    FitCaptions();
    ConnectRunHandlers();
    ConnectSourceHandlers();
}

CKavrexDlg::~CKavrexDlg() = default;

QWidget* CKavrexDlg::Control(int id) const
{
    // Searches only direct children by the name Place gave, so the result is null for an unknown
    // id or for id 0.
    return findChild<QWidget*>(QStringLiteral("ctl%1").arg(id), Qt::FindDirectChildrenOnly);
}

bool CKavrexDlg::OnInitDialog()
{
    // The guard makes repeated calls do nothing and return true. The flag also lets OnSize start
    // moving controls.
    if (m_bInitDone) return true;
    m_bInitDone = true;
    CKavrexApp* app = TheApp();
    try {
        setWindowIcon(m_hIcon);
        m_Tree.Init(3);
        // Takes the laid-out size as the baseline for OnSize.
        m_rcClient = size();
        if (app) app->m_bCDevMode = true;
        m_LoadList.Init(this);
        m_UpdateList.Init(this);

        // A failed connect is shown and logged, but start-up goes on without the connection.
        if (app && !app->m_FlashPult.Connect()) {
            const std::string text = "Подключиться к ZeltDrv не удалось";
            ShowMessageBox(text, MB_OK);
            BadLog().LogError(text, -1);
        }
        m_chkActivate->setChecked(true);
        m_chkErasePage->setChecked(true);

        // Once a stop signal has come, no download starts: the start-up ends after this set-up.
        if (app && !app->StopSignal()) {
            ReadProxySetting(app->m_strProxy);
            // The catalogue goes to a private file of the program's folder, gone after parsing.
            TempFile file(app->m_strExeDir, "firmware.xml.");
            bool downloaded = false;
            try {
                // An unusable temporary file is thrown into the same handler as a failed download,
                // so both give one message.
                if (!file.Valid()) throw Error("firmware.xml");
                // A signal that comes while the catalogue arrives ends the start-up at once.
                HttpLimits limits = app->Http();
                // The limits are copied, so the stop check affects only this download.
                limits.cancel = [app] { return app->StopSignal() != 0; };
                CFirmwareCatalog::Download(CatalogueUrl(), file, app->m_strProxy, CFirmwareCatalog::kCatalogueMaxBytes,
                                           limits);
                downloaded = true;
            } catch (...) {
                const std::string text =
                    "Список с новыми прошивками не был скачен и записан на диск. Проблемы соединения с "
                    "интернетом? Нет прав на запись файлов?";
                BadLog().LogError(text, -1);
                // A stop signal also ends the download through this handler, so the box appears
                // only when no stop was asked for.
                if (!app->StopSignal()) ShowMessageBox(text, MB_OK);
            }
            if (downloaded) {
                try {
                    // The file is parsed only after a complete download. Parse errors are logged
                    // and shown, and start-up continues.
                    app->m_Catalog.LoadXml(file.Path());
                } catch (const ErrorXML& e) {
                    BadLog().LogError(Format("Список не был обработан исключение %s", e.m_strText.c_str()), -1);
                    ShowMessageBox("Список не был обработан", MB_OK);
                } catch (...) {
                    BadLog().LogError("Список не был обработан, неизвестное исключение.", -1);
                    ShowMessageBox("Список не был обработан", MB_OK);
                }
            }
        }

        // Without loaders no run is created and m_pRun stays null.
        if (app && app->Loaders()) {
            m_pRun = std::make_unique<CUpdateRun>(app->m_Registry, m_state, *this, *app->Loaders(), app->m_Catalog,
                                                  app->m_strProxy, app->Http());
            SetTaskWindow(this);
        }

        m_StatusBar = new QStatusBar(this);
        m_StatusBar->setObjectName(QStringLiteral("statusBar"));
        m_StatusBar->setSizeGripEnabled(false);
        m_StatusBar->setProperty("paneId", 2288);
        m_StatusBar->setAccessibleName(QString::fromStdString(GetString(2288)));
        m_StatusBar->showMessage(QStringLiteral("Доброго времени суток!"));
        m_StatusBar->show();
        PlaceStatusBar();

        MergeDeviceMaps();

        const CDeviceRegistry* registry = GetRegistry();
        if (registry) {
            // Each source is offered only when its data loaded, with its number (1, 2 or 3) as
            // item data, in the order console, network, server.
            if (registry->m_bConsoleLoaded)
                m_cbSource->addItem(QStringLiteral("географической структуре Halvex"), 1);
            if (registry->m_bNetLoaded) m_cbSource->addItem(QStringLiteral("структуре сети \"Зурь\""), 2);
            if (registry->m_bServerLoaded)
                m_cbSource->addItem(QStringLiteral("географической структуре сервера Zelt Disp"), 3);
            NarrowToFit(*m_cbSource);
        }
        if (m_cbSource->count() > 0) {
            // Signals are blocked so the selection handler runs exactly once, by the direct call
            // below.
            const QSignalBlocker quiet(m_cbSource);
            m_cbSource->setCurrentIndex(0);
            OnCbnSelchangeSource();
        } else {
            m_cbSource->setCurrentIndex(-1);
        }

        {
            const QSignalBlocker quiet(m_cbThreads);
            // The blocker is scoped to the index change; the threads handler is then called
            // directly, once, outside it.
            m_cbThreads->setCurrentIndex(9);
        }
        OnCbnSelchangeThreads();
        SetState(static_cast<int32_t>(ProgramState::Start), true);

        if (app) {
            const uint16_t* v = app->m_wVersion;
            setWindowTitle(windowTitle() + QString::fromStdString(Format(" - %d.%d.%d.%d", v[0], v[1], v[2], v[3])));
        }
        m_chkNodeDevices->setChecked(true);
        // Without console data the lift-unit box is unchecked and cannot be changed.
        if (registry && registry->m_bConsoleLoaded) {
            m_chkLiftUnits->setChecked(true);
        } else {
            m_chkLiftUnits->setChecked(false);
            m_chkLiftUnits->setEnabled(false);
        }
        return true;
    } catch (...) {
        // Any exception is counted and reported as a failed start-up by returning false.
        CountCaught(81);
        return false;
    }
}

void CKavrexDlg::FitCaptions()
{
    // Each direct child is first narrowed to its own caption. The start button is then measured
    // against its caption and those of states 1 to 7, and the report button against its finishing
    // caption, so later caption changes fit.
    for (QWidget* control : findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) NarrowToFit(*control);
    // The captions the buttons take later.
    QStringList start{m_btnStart->text()};
    for (int32_t state = 1; state <= 7; ++state) start << QString::fromStdString(GetStateCaption(state));
    NarrowToFit(*m_btnStart, start);
    NarrowToFit(*m_btnReport, {m_btnReport->text(), QString::fromUtf8(kFinishingCaption)});
}

void CKavrexDlg::MergeDeviceMaps()
{
    try {
        CDeviceRegistry* registry = GetRegistry();
        if (!registry) return;
        std::vector<Device*> rows;
        DeviceMap all;
        // Lifts go in before hubs. A hub sharing a lift's id replaces it in the merged map, but
        // both still go to the load list's rows.
        for (const auto& [id, record] : registry->m_lifts) {
            all[id] = record;
            rows.push_back(record);
        }
        for (const auto& [id, record] : registry->m_hubs) {
            all[id] = record;
            rows.push_back(record);
        }
        registry->m_devices.Merge(all);
        m_LoadList.Model().AddTasks(rows);
    } catch (...) {
        CountCaught(31);
    }
}

void CKavrexDlg::PlaceStatusBar()
{
    if (!m_StatusBar) return;
    // Pins the status bar across the full width at the bottom of the client area.
    const int h = m_StatusBar->sizeHint().height();
    m_StatusBar->setGeometry(0, height() - h, width(), h);
}

void CKavrexDlg::OnSize(int cx, int cy)
{
    try {
        // Example: from 1013x544 to 1113x600 gives dx 100 and dy 56. The load list grows both
        // ways, the tree grows only taller, and the update list grows only wider.
        const int dx = cx - m_rcClient.width();
        const int dy = cy - m_rcClient.height();
        if (m_bInitDone) {
            QRect r = m_LoadList.geometry();
            m_LoadList.setGeometry(r.x(), r.y(), r.width() + dx, r.height() + dy);
            r = m_Tree.geometry();
            m_Tree.setGeometry(r.x(), r.y(), r.width(), r.height() + dy);
            r = m_UpdateList.geometry();
            m_UpdateList.setGeometry(r.x(), r.y(), r.width() + dx, r.height());
        }
        // The baseline moves even before set-up, so the first change after set-up is measured from
        // the latest size.
        m_rcClient = QSize(cx, cy);
        PlaceStatusBar();
    } catch (...) {
        CountCaught(79);
    }
}

void CKavrexDlg::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    OnSize(width(), height());
}

void CKavrexDlg::ApplyMinimumSize()
{
    try {
        // The smallest size counts the frame; Qt's minimum is that of the client area.
        const QSize frame = frameGeometry().size() - geometry().size();
        setMinimumSize(std::max(0, kMinTrackWidth - frame.width()), std::max(0, kMinTrackHeight - frame.height()));
    } catch (...) {
        CountCaught(78);
    }
}

void CKavrexDlg::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    ApplyMinimumSize();
    // Every restore shows the window again; the start button follows the state from then on.
    if (m_bShown) return;
    m_bShown = true;
    // With the network structure as source (2), the lift-unit handler is applied once the window
    // is first visible.
    if (GetLocationSource() == 2) OnBnClickedLiftUnits();
}

void CKavrexDlg::OnAbout()
{
    CAboutDlg about(this);
    about.exec();
}

void CKavrexDlg::contextMenuEvent(QContextMenuEvent* event)
{
    // The system menu's entry for the about box.
    const std::string text = GetString(2287);
    // An empty string gives no menu at all.
    if (text.empty()) return;
    QMenu menu(this);
    QAction* about = menu.addAction(QString::fromStdString(text));
    if (menu.exec(event->globalPos()) == about) OnAbout();
}

void CKavrexDlg::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_F1: OnAbout(); return;
    case Qt::Key_Return:
    case Qt::Key_Enter: {
        // Enter is the dialog's OK, a close, unless a push button or the busy box takes it.
        QWidget* focus = focusWidget();
        // Only an enabled focused push button is clicked. A disabled one falls through to the
        // checks below.
        if (auto* button = qobject_cast<QPushButton*>(focus); button && button->isEnabled()) {
            button->click();
            return;
        }
        // The editable box has a child line edit, so focus inside it also counts as the threads
        // box.
        if (focus && (focus == m_cbThreads || m_cbThreads->isAncestorOf(focus))) {
            OnThreadsEntered();
            return;
        }
        OnClose();
        return;
    }
    default: QDialog::keyPressEvent(event);
    }
}

// Both dialog results route to OnClose, so QDialog's own accept never closes the window.
void CKavrexDlg::accept() { OnClose(); }

// Escape ends here too, through QDialog's reject.
void CKavrexDlg::reject() { OnClose(); }

void CKavrexDlg::closeEvent(QCloseEvent* event)
{
    // The close is refused here; OnClose alone decides whether the window goes.
    event->ignore();
    OnClose();
}
