// Fills the window's device list with 20,000 lift units, as the set-up does, in a shown view, and
// prints the time against its bound of one second. Without a display it runs offscreen.
#include "LiftDevice.h"
#include "LoadList.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QHeaderView>
#include <cstdio>
#include <cstdlib>
#include <vector>

int main(int argc, char** argv)
{
    if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    const int rows = argc > 1 ? std::atoi(argv[1]) : 20000;
    constexpr double kBoundMs = 1000.0;

    std::vector<Device*> devices;
    devices.reserve(static_cast<size_t>(rows));
    for (int i = 0; i < rows; ++i) {
        auto* d = Device::Create<LiftDevice>();
        d->m_info.m_liftAddress = LiftAddress(1 + i / 2048, (i / 16) % 128, i % 16, i % 128);
        devices.push_back(d);
    }

    CLoadList list;
    list.Init(nullptr);
    list.resize(732, 216);
    list.show();
    QCoreApplication::processEvents();

    QElapsedTimer t;
    t.start();
    list.Model().AddTasks(devices);
    QCoreApplication::processEvents();
    list.scrollToBottom();
    QCoreApplication::processEvents();
    const double fillMs = static_cast<double>(t.nsecsElapsed()) / 1e6;

    // The cell messages of a run: one status text per device, found by its record.
    t.restart();
    for (Device* d : devices) list.Model().SetText(list.FindRow(d), 2, QStringLiteral("Инициализация"));
    QCoreApplication::processEvents();
    const double cellsMs = static_cast<double>(t.nsecsElapsed()) / 1e6;

    std::printf("device list: %d rows filled and shown in %.1f ms (bound %.0f ms, ratio %.3f)\n", list.Model().rowCount(),
                fillMs, kBoundMs, fillMs / kBoundMs);
    std::printf("device list: %d status cells set in %.1f ms\n", rows, cellsMs);
    return fillMs < kBoundMs ? 0 : 1;
}
