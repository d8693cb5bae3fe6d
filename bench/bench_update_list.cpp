// Refills the update list from 20,000 lift units with two processors each and sorts it by
// status, on a shown (offscreen) list. Prints each time and its ratio to the 1 s bound.
// The list holds at most 32,767 rows, so the refill adds the rows of the first 16,383
// devices and refuses the others, as the program does.
// Then the same rows in the shown main window, initialised (state 3): "Снять все выделения "
// and "Выбрать все" pressed, each against a 100 ms bound.
#include "DeviceRegistry.h"
#include "FirmwareEntry.h"
#include "KavrexDlg.h"
#include "LiftDevice.h"
#include "UpdateList.h"

#include <QApplication>
#include <QPushButton>

#include <chrono>
#include <cstdio>
#include <deque>
#include <memory>
#include <vector>

namespace {
constexpr int kDevices = 20000;
constexpr double kBoundSeconds = 1.0;
constexpr double kButtonBoundSeconds = 0.1;

double Seconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

void Print(const char* what, double seconds, double bound = kBoundSeconds)
{
    std::printf("%-34s %8.3f s  (%.3f of the %g s bound)\n", what, seconds, seconds / bound, bound);
}

// Presses a button of the window and lets the window handle what followed.
double Press(QPushButton* button)
{
    const auto start = std::chrono::steady_clock::now();
    button->click();
    QApplication::processEvents();
    return Seconds(start);
}
}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    CDeviceRegistry registry;
    SetRegistry(&registry);

    std::deque<FirmwareEntry> entries(2);
    entries[0].m_version = "2.1.0";
    entries[1].m_version = "2.2.0";
    const DeviceState states[] = {DeviceState::Initialised, DeviceState::NeedsAttention, DeviceState::Failed,
                                  DeviceState::Succeeded, DeviceState::NotUpdatable, DeviceState::Loading};
    std::vector<LiftDevice*> lifts;
    for (int i = 0; i < kDevices; ++i) {
        auto* lift = Device::Create<LiftDevice>();
        lift->m_nSource = DeviceSource::Structure;
        lift->m_info.m_liftAddress = LiftAddress(1 + i / 4000, (i / 16) % 250, i % 16, 1 + i % 7);
        lift->m_info.m_nAnswerFormat = 3;
        lift->m_nState = states[(i * 7) % 6];
        auto* selection = new FirmwareSelection;
        (*selection)[1] = &entries[0];
        (*selection)[2] = &entries[1];
        lift->m_pSelection = selection;
        registry.m_lifts[lift->m_nId] = lift;
        registry.m_devices.Insert(lift);
        lifts.push_back(lift);
    }

    CUpdateList list;
    list.Init(nullptr);
    list.resize(900, 600);
    list.show();
    QApplication::processEvents();

    auto refill = [&] {
        const auto start = std::chrono::steady_clock::now();
        list.DeleteAllItems();
        int refused = 0;
        for (LiftDevice* lift : lifts)
            if (list.AddDevice(lift->m_pSelection.load(), lift) < 0) ++refused;
        QApplication::processEvents();
        const double s = Seconds(start);
        std::printf("rows %d, devices refused at the row limit %d\n", list.RowCount(), refused);
        return s;
    };
    Print("refill (link records made)", refill());
    Print("refill (link records reused)", refill());

    const auto start = std::chrono::steady_clock::now();
    list.SortByStatus();
    QApplication::processEvents();
    Print("sort by status", Seconds(start));

    {
        CKavrexDlg dlg;
        dlg.OnInitDialog();
        dlg.show();
        dlg.SetState(static_cast<int32_t>(ProgramState::Initialised), true);
        for (LiftDevice* lift : lifts) dlg.OnAddUpdateRows(lift->m_pSelection.load(), lift);
        QApplication::processEvents();
        std::printf("window in state %d, %d rows in the update list\n", int(dlg.GetState(true)),
                    dlg.m_UpdateList.RowCount());
        for (int round = 0; round < 2; ++round) {
            const double clear = Press(dlg.m_btnClearAll);
            const bool offAfterClear = !dlg.m_btnStart->isEnabled();
            Print("clear all", clear, kButtonBoundSeconds);
            const double select = Press(dlg.m_btnSelectAll);
            const bool onAfterSelect = dlg.m_btnStart->isEnabled();
            Print("select all", select, kButtonBoundSeconds);
            std::printf("start button: %s after clear all, %s after select all\n", offAfterClear ? "off" : "ON",
                        onAfterSelect ? "on" : "OFF");
        }
        dlg.hide();
    }
    SetRegistry(nullptr);
    return 0;
}
