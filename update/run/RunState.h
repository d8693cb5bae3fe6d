#pragma once
#include "WakingAtomic.h"

#include <atomic>
#include <cstdint>
#include <mutex>

// The program state of the main window (1 to 7).
enum class ProgramState : int32_t {
    Start = 1,         // "Старт"
    Initialising = 2,  // "Инициализация"
    Initialised = 3,   // "Инициализировано"
    Loading = 4,       // "Загрузка"
    LoadPaused = 5,    // "Загрузка приостановлена"
    InitPaused = 6,    // "Инициализация приостановлена"
    Finished = 7,      // "Работа окончена"
};

// A change of the program state that another thread asks the window's thread to make. It is
// applied there under the program-state lock, together with m_bRunning, and only while the state
// is still the expected one; otherwise it is dropped (the asking thread has moved on meanwhile).
struct StateRequest {
    ProgramState nState = ProgramState::Start;
    int32_t nOnlyIf = 0;       // the state the change expects; 0 applies in any state
    int32_t nOnlyIfAlso = 0;   // a second state that is also accepted; 0 none
    int32_t nRunning = -1;     // m_bRunning to set with the change: 0, 1, or -1 left as it is

    bool Applies(int32_t current) const
    {
        return nOnlyIf == 0 || current == nOnlyIf || (nOnlyIfAlso != 0 && current == nOnlyIfAlso);
    }
};

// What the main window and the worker share. Every value is an atomic read without a lock, and
// writing one wakes a sleeping worker (a pass depends on each of them); the program state
// changes only on the window's thread and under m_hStateLock, which is always taken before the
// device-table lock and never twice by one thread.
class RunState {
public:
    RunState() = default;
    RunState(const RunState&) = delete;
    RunState& operator=(const RunState&) = delete;

    // m_nState, under the program-state lock when `lock` is set (the caller must not hold it).
    int32_t GetState(bool lock) const;

    // Window's thread. Applies the request when its expected state holds: new state and
    // m_bRunning are written together under the program-state lock (taken here when `lock` is
    // set). Returns the state before the change, or 0 when the request was dropped.
    int32_t ApplyRequest(const StateRequest& request, bool lock);

    mutable std::mutex m_hStateLock;
    WakingAtomic<int32_t> m_nState{static_cast<int32_t>(ProgramState::Start)};
    WakingAtomic<bool> m_bRunning{false};          // new device operations may start
    WakingAtomic<bool> m_bCloseRequested{false};   // the window was asked to close during a run
    WakingAtomic<bool> m_bFinishRequested{false};  // finish the run and show the report
    WakingAtomic<int32_t> m_nMaxBusy{10};          // the busy limit, 1 to 300

    // The window's check boxes, always equal to their check state; other threads read these,
    // never the controls.
    WakingAtomic<bool> m_bErasePage{false};    // 1006 "Очистить страницу при необходимости"
    WakingAtomic<bool> m_bActivate{false};     // 1010 "Активировать после загрузки"
    WakingAtomic<bool> m_bIgnoreNvram{false};  // 1028 "Игнорировать вкл. NVRam"
    WakingAtomic<bool> m_bLiftUnits{false};     // 1031 "ЖТ"
    WakingAtomic<bool> m_bNodeDevices{false};   // 1032 "Узловые устройства"
};

// The chosen location source (g_nLocationSource): 1 console file, 2 network structure,
// 3 dispatch server; 0 before the first choice. Written by the window's thread only.
int32_t GetLocationSource();
void SetLocationSource(int32_t source);
