// Program state and run control of the main window.
#include "KavrexDlg.h"

#include "AppLogs.h"
#include "BadLog.h"
#include "Device.h"
#include "DeviceRegistry.h"
#include "LiftDevice.h"
#include "LinkToDevice.h"
#include "MessageBoxes.h"
#include "Report.h"
#include "SocLog.h"
#include "Text.h"
#include "UiBridge.h"
#include "UpdateRun.h"

#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QPointer>
#include <QStatusBar>

#include <set>

namespace {
// The name of a program state and the caption its start button shows.
struct StateTexts {
    const char* name;
    const char* caption;
};
// Indexed by state minus one, states 1 to 7 in order. For example, state 3, Initialised, takes the
// third entry, whose caption offers to update the selected devices.
constexpr StateTexts kStates[] = {
    {"Старт", "Начать инициализацию"},
    {"Инициализация", "Приостановить инициализацию"},
    {"Инициализировано", "Обновить выделенные устройства"},
    {"Загрузка", "Приостановить обновление"},
    {"Загрузка приостановлена", "Возобновить обновление"},
    {"Инициализация приостановлена", "Возобновить инициализацию"},
    {"Работа окончена", "Все операции завершены"},
};

// A ProgramState as the int the state machine stores, for comparisons with m_nState and for
// OnChangeState.
constexpr int32_t S(ProgramState s) { return static_cast<int32_t>(s); }

// The kinds that take part in an update run; StartUpdate's clean-up marks only these, Terminal
// included.
bool IsUpdatable(const Device* d)
{
    switch (d->m_nKind.load()) {
    case DeviceKind::Lift:
    case DeviceKind::Dvn:
    case DeviceKind::Frm:
    case DeviceKind::Monoblock:
    case DeviceKind::Terminal: return true;
    default: return false;
    }
}

// 0 or 1 for the %d fields of the log line.
int Checked(const QCheckBox* box) { return box->isChecked() ? 1 : 0; }
}  // namespace

std::string CKavrexDlg::GetStateName(int32_t state)
{
    // Any value outside 1 to 7, zero included, gives the unknown-state name.
    if (state >= 1 && state <= 7) return kStates[state - 1].name;
    return "Неизвестное состояние";
}

std::string CKavrexDlg::GetStateCaption(int32_t state)
{
    if (state >= 1 && state <= 7) return kStates[state - 1].caption;
    // An empty caption makes ApplyStateUi leave the button's text as it is.
    return {};
}

bool CKavrexDlg::IsShown(const Device* device) const
{
    // False until the run object exists, so an early caller sees no device as shown.
    return device != nullptr && m_pRun && m_pRun->IsShown(device);
}

void CKavrexDlg::ConnectRunHandlers()
{
    // The flags follow their boxes, whoever changes them; other threads read only the flags.
    const auto follow = [this](QCheckBox* box, WakingAtomic<bool>& flag) {
        // The flag takes the box's value at connect time, so a box checked before this call is not
        // missed.
        flag.store(box->isChecked());
        // toggled also fires for setChecked calls, unlike clicked, so a box changed by code, such
        // as StartUpdate's ignore-NVRAM box, still reaches its flag. Each flag is a member of
        // m_state and so lives as long as the connection tied to this window.
        connect(box, &QCheckBox::toggled, this, [&flag](bool on) { flag.store(on); });
    };
    follow(m_chkErasePage, m_state.m_bErasePage);
    follow(m_chkActivate, m_state.m_bActivate);
    follow(m_chkIgnoreNvram, m_state.m_bIgnoreNvram);
    follow(m_chkLiftUnits, m_state.m_bLiftUnits);
    follow(m_chkNodeDevices, m_state.m_bNodeDevices);

    connect(m_btnStart, &QPushButton::clicked, this, [this] { OnBnClickedStart(); });
    connect(m_btnReport, &QPushButton::clicked, this, [this] { OnBnClickedReport(); });
    connect(m_cbThreads, &QComboBox::currentIndexChanged, this, [this] { OnCbnSelchangeThreads(); });
    connect(m_chkErasePage, &QCheckBox::clicked, this, [this] { OnBnClickedErasePage(); });
    connect(m_chkActivate, &QCheckBox::clicked, this, [this] { OnBnClickedActivate(); });
    connect(m_chkLiftUnits, &QCheckBox::clicked, this, [this] { OnBnClickedLiftUnits(); });
    connect(m_chkNodeDevices, &QCheckBox::clicked, this, [this] { OnBnClickedNodeDevices(); });
    connect(m_btnSelectAll, &QPushButton::clicked, this, [this] { OnBnClickedSelectAll(); });
    connect(m_btnClearAll, &QPushButton::clicked, this, [this] { OnBnClickedClearAll(); });
    connect(m_btnNvramOff, &QPushButton::clicked, this, [this] { OnBnClickedNvramOff(); });
    // Every change to the update list re-evaluates the start button. Exceptions are counted here
    // so that none escapes into Qt's signal dispatch.
    connect(&m_UpdateList, &CUpdateList::itemChanged, this, [this] {
        try {
            UpdateStartButton();
        } catch (...) {
            CountCaught(74);
        }
    });
}

int CKavrexDlg::ChangeState(int32_t state, bool lock)
{
    try {
        UiBridge* bridge = GetUiBridge();
        // On the window's thread, or with no bridge, the change is applied in place. From another
        // thread, Send returns what the lambda returns: the handler's 1, or 0 when the window is
        // gone by then.
        if (!bridge || bridge->IsGuiThread()) return OnChangeState(state, lock);
        QPointer<CKavrexDlg> guard(this);
        return bridge->Send([guard, state, lock] { return guard ? guard->OnChangeState(state, lock) : 0; });
    } catch (...) {
        CountCaught(188);
        return 0;
    }
}

int CKavrexDlg::OnChangeState(int32_t state, bool lock, int32_t running)
{
    try {
        StateRequest request;
        request.nState = static_cast<ProgramState>(state);
        request.nRunning = running;
        // Takes the lock only when asked to, and so releases only a lock it took itself.
        const int32_t old = m_state.ApplyRequest(request, lock);
        // The old state is passed on, but ApplyStateUi uses only the new one.
        ApplyStateUi(old, state);
    } catch (...) {
        CountCaught(170);
    }
    return 1;
}

void CKavrexDlg::SetState(int32_t state, bool lock) { OnChangeState(state, lock); }

int CKavrexDlg::OnStateRequest(const StateRequest& request)
{
    try {
        // The controls change only when ApplyRequest returns a nonzero old state; a zero result
        // leaves them as they are.
        const int32_t old = m_state.ApplyRequest(request, true);
        if (old != 0) ApplyStateUi(old, static_cast<int32_t>(request.nState));
    } catch (...) {
        CountCaught(170);
    }
    return 1;
}

void CKavrexDlg::ApplyStateUi(int32_t, int32_t s)
{
    try {
        // Location source 2 changes how the start and ignore-NVRAM controls are enabled in state
        // 1.
        const bool net = GetLocationSource() == 2;
        const bool inRun = s >= 1 && s <= 6;
        m_cbSource->setEnabled(s == 1 || s == 3);
        m_btnNvramOff->setEnabled(s == 3);
        m_btnSelectAll->setEnabled(s == 3);
        m_btnClearAll->setEnabled(s == 3);
        m_btnReport->setEnabled(s == 5 || s == 6);
        m_chkErasePage->setEnabled(inRun);
        m_chkActivate->setEnabled(inRun);
        // In state 1 with source 2, start needs at least one of the two device-kind boxes checked.
        // In state 3 the button is left to UpdateStartButton. In any other state it is enabled for
        // states 1 to 6: state 4 enables it, state 7 disables it.
        if (s == 1) m_btnStart->setEnabled(!net || m_chkLiftUnits->isChecked() || m_chkNodeDevices->isChecked());
        else if (s != 3) m_btnStart->setEnabled(inRun);
        // State 1 with source 2 leaves the ignore-NVRAM box as it is; in every other case the box
        // follows inRun.
        if (!(s == 1 && net)) m_chkIgnoreNvram->setEnabled(inRun);
        if (s == 7) m_cbThreads->setEnabled(false);
        const std::string caption = GetStateCaption(s);
        // The caption goes through the same posted path as the worker's captions, even when the
        // caller is already on the window's thread.
        if (!caption.empty()) PostStartCaption(caption);
        if (s == 3 || s == 6) UpdateStartButton();
    } catch (...) {
        CountCaught(124);
    }
}

void CKavrexDlg::UpdateStartButton()
{
    // The state is read without the lock, since callers may already hold it; only in state 3 do
    // the checked rows decide.
    if (GetState(false) != S(ProgramState::Initialised)) return;
    m_btnStart->setEnabled(m_UpdateList.HasCheckedRows());
}

int CKavrexDlg::CountNvramCompat()
{
    int n = 0;
    try {
        for (Device* d : m_UpdateList.GetCheckedDevices()) {
            if (!d || d->m_nKind.load() != DeviceKind::Lift || d->m_nState.load() != DeviceState::Initialised) continue;
            const auto* lift = static_cast<const LiftDevice*>(d);
            // Counts checked lifts that are still initialised, have NVRAM on and use an answer
            // format other than 3. All other rows, kinds and states are skipped.
            if (lift->m_info.m_bNvram.load() != 0 && lift->m_info.m_nAnswerFormat.load() != 3) ++n;
        }
    } catch (...) {
        CountCaught(130);
    }
    return n;
}

void CKavrexDlg::OnBnClickedStart()
{
    // Boxes wait until both locks are free again: no nested loop runs under them.
    std::vector<std::string> boxes;
    try {
        m_btnStart->setEnabled(false);
        // The program-state lock is held for the whole handler, apart from StartUpdate's question,
        // so every state change below passes lock false.
        std::unique_lock<std::mutex> state(m_state.m_hStateLock);
        CDeviceRegistry* registry = GetRegistry();
        const int32_t current = m_state.m_nState.load();
        std::string line = Format(
            "Нажата кнопка. Текущее состояние %s, выбран пункт меню %s, потоков %d, очистка страницы при "
            "необходимости %d, акивация после загрузки %d.",
            GetStateName(current).c_str(), m_cbSource->currentText().toStdString().c_str(),
            m_cbThreads->currentText().toInt(), Checked(m_chkErasePage), Checked(m_chkActivate));
        const int32_t location = GetLocationSource();
        if (location == 2)
            line += Format(" ЖТ: %d, узловые устройства: %d.", Checked(m_chkLiftUnits), Checked(m_chkNodeDevices));
        SocLog().Write(line);

        if (registry) {
            // Location 1 or 2 selects the structure source and 3 the dispatch server. Any other
            // value queues a box and leaves the registry's source unchanged.
            if (location == 1 || location == 2) registry->m_nSource = DeviceSource::Structure;
            else if (location == 3) registry->m_nSource = DeviceSource::DispatchServer;
            else boxes.push_back("Неождианный источник устройств");
        }
        const DeviceSource source = registry ? registry->m_nSource.load() : DeviceSource::Undefined;

        switch (current) {
        case 1: {
            m_chkLiftUnits->setEnabled(false);
            m_chkNodeDevices->setEnabled(false);
            // If the chosen source's set was initialised before, the run goes straight to state 3.
            // Otherwise it enters state 2 with running 1 and starts the worker, and only the first
            // time.
            const bool done = (source == DeviceSource::Structure && registry->m_bStructureInitDone.load()) ||
                              (source == DeviceSource::DispatchServer && registry->m_bServerInitDone.load());
            if (done) {
                ChangeState(S(ProgramState::Initialised), false);
            } else if (source == DeviceSource::Structure || source == DeviceSource::DispatchServer) {
                OnChangeState(S(ProgramState::Initialising), false, 1);
                if (m_pRun && !m_pRun->WasWorkerStarted()) m_pRun->StartWorker();
            } else {
                boxes.push_back("Неожиданное начальное состояние при инициализации");
            }
            break;
        }
        // The button toggles pauses: 2 goes to 6 and 6 to 2, 4 goes to 5 and 5 to 4. Running is 0
        // for a pause and 1 for a resume.
        case 2: OnChangeState(S(ProgramState::InitPaused), false, 0); break;
        case 3: StartUpdate(state, boxes); break;
        case 6: OnChangeState(S(ProgramState::Initialising), false, 1); break;
        case 4: OnChangeState(S(ProgramState::LoadPaused), false, 0); break;
        case 5: OnChangeState(S(ProgramState::Loading), false, 1); break;
        default: boxes.push_back("Неожиданное состояние оболочки программы"); break;
        }
    } catch (...) {
        CountCaught(127);
    }
    // The boxes are shown only after the try block has released the state lock.
    for (const std::string& text : boxes) ShowMessageBox(text, MB_OK);
}

void CKavrexDlg::StartUpdate(std::unique_lock<std::mutex>& state, std::vector<std::string>& boxes)
{
    CDeviceRegistry* registry = GetRegistry();
    if (!registry) return;
    try {
        OwnerLock& table = registry->m_hDevicesLock;
        // The locks are taken in one order, program state first and then the device table. The
        // question releases them in reverse order and retakes them in the same order.
        table.Lock(CDeviceRegistry::kLockStartButton);
        bool tableHeld = true;
        // releaseTable may be called more than once, so every exit path can call it; the inner
        // catch releases the table and rethrows.
        const auto releaseTable = [&] {
            if (tableHeld) table.Unlock();
            tableHeld = false;
        };
        try {
            const int n = CountNvramCompat();
            if (n > 0 && !m_chkIgnoreNvram->isChecked()) {
                // The answer decides what follows: ask with both locks free, then check that
                // nothing moved the state meanwhile.
                releaseTable();
                state.unlock();
                SocLog().Write("До MB");
                const int answer = ShowMessageBox(
                    Format("Среди выбранных устройств есть такие, у которых включена NVRam и они обновляются в "
                           "режиме совместимости(%d шт.). Игнорировать включённую NVRam и активировать прошивки?",
                           n),
                    MB_YESNOCANCEL | MB_ICONQUESTION);
                SocLog().Write("После МБ");
                state.lock();
                // If a pause, an end or any other change moved the state while the box was open,
                // the start is abandoned with the table lock released.
                if (m_state.m_nState.load() != S(ProgramState::Initialised)) return;
                if (answer == IDCANCEL) {
                    boxes.push_back("Обновление остановлено");
                    OnChangeState(S(ProgramState::Initialised), false);
                    return;
                }
                // Yes checks the box, whose toggled signal also sets m_bIgnoreNvram. No goes on
                // without it, and Cancel has already left.
                if (answer == IDYES) m_chkIgnoreNvram->setChecked(true);
                table.Lock(CDeviceRegistry::kLockStartButton);
                tableHeld = true;
            }

            const std::vector<Device*> checked = m_UpdateList.GetCheckedDevices();
            // An empty selection returns the program to state 3 and reports it once the locks are
            // free.
            if (checked.empty()) {
                boxes.push_back("Не выбрано ни одного устройства");
                releaseTable();
                OnChangeState(S(ProgramState::Initialised), false);
                return;
            }
            std::set<const Device*> chosen;
            for (Device* d : checked) {
                if (d == nullptr) {
                    BadLog().LogError("Выбранное из списка устройство не найдено.", -1);
                    continue;
                }
                Device* target = d;
                const bool link = d->m_nKind.load() == DeviceKind::Link;
                // A checked link row stands for the device it points to, and a link with no target
                // is skipped. chosen holds the targets, so a device checked both directly and
                // through a link counts once.
                if (link) target = static_cast<LinkToDevice*>(d)->m_pDevice;
                if (target == nullptr) continue;
                chosen.insert(target);
                // Only targets still initialised move to waiting for page init. The status text
                // goes to the checked row itself, which is the link row when a link was checked.
                if (target->m_nState.load() != DeviceState::Initialised) continue;
                target->m_nPrevState = DeviceState::Initialised;
                target->m_nState = DeviceState::PageInitWaiting;
                PostTaskCell(d, "Ожидание иници. страниц", RunWindow::kStatus);
                SocLog().Write(Format(link ? "Найдено устройство по ссылке %s для инициализации, %s."
                                           : "Найдено устройство %s для инициализации, %s.",
                                      d->GetAddressText().c_str(), target->GetTypeName().c_str()));
                // The Loading state is applied once for each device that moves.
                OnChangeState(S(ProgramState::Loading), false, 1);
            }
            // Every other device of the set leaves the run, also one never initialised: a device
            // left waiting would keep the run from ending.
            const DeviceSource source = registry->m_nSource.load();
            for (const auto& [id, d] : registry->m_devices.Snapshot()) {
                // Skips kinds outside the run, records of another source and chosen devices. For
                // example, an unchecked Dvn of the same source in state Initialised becomes
                // NotUpdatable.
                if (!IsUpdatable(d) || d->m_nSource != source || chosen.count(d) != 0) continue;
                const DeviceState code = d->m_nState.load();
                // Devices already in a final state keep it.
                if (code == DeviceState::Succeeded || code == DeviceState::Failed ||
                    code == DeviceState::NeedsAttention || code == DeviceState::NotUpdatable)
                    continue;
                d->m_nState = DeviceState::NotUpdatable;
                PostTaskCell(d, d->GetStateName(), RunWindow::kStatus);
            }
            releaseTable();
        } catch (...) {
            releaseTable();
            throw;
        }
    } catch (...) {
        CountCaught(43);
    }
}

void CKavrexDlg::OnBnClickedReport()
{
    try {
        SocLog().Write("Нажата кнопка \"отчёт\".");
        for (QWidget* w : std::initializer_list<QWidget*>{m_btnReport, m_cbSource, m_chkActivate, m_chkErasePage,
                                                          m_btnNvramOff, m_cbThreads, m_btnStart})
            w->setEnabled(false);
        // The finish request is left to other threads through this flag. The controls disabled
        // above are not enabled again here.
        m_state.m_bFinishRequested = true;
        m_btnReport->setText(QString::fromUtf8(kFinishingCaption));
    } catch (...) {
        CountCaught(126);
    }
}

void CKavrexDlg::OnCbnSelchangeThreads()
{
    // The limit is the item's position plus one, so the first item gives 1. No selection gives
    // index -1, which is n 0, and that, like anything over 300, falls back to 1.
    const int n = m_cbThreads->currentIndex() + 1;
    m_state.m_nMaxBusy = n >= 1 && n <= 300 ? n : 1;
}

void CKavrexDlg::OnThreadsEntered()
{
    // Looks for an exact match of the trimmed text: " 12 " selects the item "12" if the box has
    // one.
    const int index = m_cbThreads->findText(m_cbThreads->currentText().trimmed());
    if (index >= 0) {
        m_cbThreads->setCurrentIndex(index);
        OnCbnSelchangeThreads();
    } else {
        // Not one of the box's numbers: the box shows the limit that holds.
        m_cbThreads->setEditText(m_cbThreads->itemText(m_cbThreads->currentIndex()));
    }
}

void CKavrexDlg::OnBnClickedErasePage()
{
    try {
        SocLog().Write(std::string("Чекбокс \"Очистить страницу при необходимости\" ") +
                       (m_chkErasePage->isChecked() ? "включён" : "выключен"));
    } catch (...) {
        CountCaught(16);
    }
}

void CKavrexDlg::OnBnClickedActivate()
{
    try {
        SocLog().Write(std::string("Чекбокс \"Активировать после загрузки\" ") +
                       (m_chkActivate->isChecked() ? "включён" : "выключен"));
    } catch (...) {
        CountCaught(17);
    }
}

void CKavrexDlg::OnBnClickedLiftUnits()
{
    // Either device-kind box checked enables start; both unchecked disable it.
    m_btnStart->setEnabled(m_chkLiftUnits->isChecked() || m_chkNodeDevices->isChecked());
}

void CKavrexDlg::OnBnClickedNodeDevices() { OnBnClickedLiftUnits(); }

void CKavrexDlg::OnBnClickedSelectAll()
{
    try {
        for (int row = 0; row < m_UpdateList.RowCount(); ++row) m_UpdateList.SetChecked(row, true);
    } catch (...) {
        CountCaught(150);
    }
}

void CKavrexDlg::OnBnClickedClearAll()
{
    try {
        for (int row = 0; row < m_UpdateList.RowCount(); ++row) m_UpdateList.SetChecked(row, false);
    } catch (...) {
        CountCaught(151);
    }
}

void CKavrexDlg::OnBnClickedNvramOff()
{
    try {
        // Rows whose column 2 is empty are checked; the other rows keep their check as it was.
        for (int row = 0; row < m_UpdateList.RowCount(); ++row)
            if (m_UpdateList.ItemText(row, 2).empty()) m_UpdateList.SetChecked(row, true);
    } catch (...) {
        CountCaught(30);
    }
}

void CKavrexDlg::ShowEndMessage(const std::string& text) { ShowMessageBox(text, MB_OK); }

int CKavrexDlg::OnReport(const std::string& text)
{
    // Window-modal without a loop of its own: nothing waits on the report.
    auto* report = new CReport(text, this);
    // The dialog deletes itself on close, and the window is its parent until then.
    report->setAttribute(Qt::WA_DeleteOnClose);
    report->setWindowModality(Qt::WindowModal);
    report->show();
    report->raise();
    report->activateWindow();
    return 1;
}

void CKavrexDlg::ClosingNotice()
{
    const QString text =
        windowTitle() + QStringLiteral("                           ---------------- Программа заркывается ---------------- ");
    setWindowTitle(text);
    if (m_StatusBar) m_StatusBar->showMessage(text);
}

void CKavrexDlg::OnClose()
{
    try {
        // While the worker ends the run, further close requests are refused.
        if (m_bClosePending) return;
        // When the run accepts the close request, the window stays open, OnWorkerClosed ends it
        // later, and m_bClosePending refuses repeated requests meanwhile.
        if (m_pRun && m_pRun->RequestClose()) {
            SocLog().Write("Нажата кнопка закрытия");
            m_bClosePending = true;
            ClosingNotice();
            return;
        }
        // The line is skipped when a close was already requested, so it is not logged twice.
        if (!m_state.m_bCloseRequested.load()) SocLog().Write("Нажата кнопка закрытия");
        // The worker is joined before the dialog ends.
        if (m_pRun) m_pRun->JoinWorker();
        done(QDialog::Rejected);
    } catch (...) {
        CountCaught(76);
    }
}

int CKavrexDlg::OnWorkerClosed()
{
    try {
        // The worker returns right after handing over the close; it waits for nothing here.
        if (m_pRun) m_pRun->JoinWorker();
        done(QDialog::Rejected);
    } catch (...) {
        CountCaught(76);
    }
    return 1;
}

void CKavrexDlg::Shutdown()
{
    // The window stops being the task window, so no later lookup through GetTaskWindow reaches it.
    if (GetTaskWindow() == this) SetTaskWindow(nullptr);
    if (!m_pRun) return;
    // A worker still running here (the window went without asking) ends its run at once.
    m_state.m_bRunning = false;
    m_state.m_bCloseRequested = true;
    m_pRun->JoinWorker();
    m_pRun->WaitPageThreads(kPageThreadsBoundMs);
}
