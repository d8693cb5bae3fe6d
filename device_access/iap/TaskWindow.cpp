/*
 * Keeps the installed window in an atomic pointer. Each function reads the pointer once; while no
 * window is installed, cells and images are dropped and the NVRAM box reads unchecked.
 */
#include "TaskWindow.h"

#include <atomic>

namespace {
std::atomic<TaskWindow*> g_window{nullptr};
}

TaskWindow* GetTaskWindow() { return g_window.load(); }
void SetTaskWindow(TaskWindow* window) { g_window.store(window); }

void PostTaskCell(const Device* key, const std::string& text, int column)
{
    if (TaskWindow* w = g_window.load()) w->PostTaskCell(key, text, column);
}

void PostTaskErrorImage(const Device* key)
{
    if (TaskWindow* w = g_window.load()) w->PostTaskImage(key, w->ErrorImage());
}

bool IsIgnoreNvramChecked()
{
    TaskWindow* w = g_window.load();
    return w != nullptr && w->IsIgnoreNvramChecked();
}
