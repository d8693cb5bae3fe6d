#pragma once
// For the page worker and loader tests: a recording main window, protocol times scaled down,
// and waiting for a page to go idle.
#include "Clock.h"
#include "IapTiming.h"
#include "Page.h"
#include "TaskWindow.h"

#include <chrono>
#include <cstdlib>
#include <unistd.h>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class RecordingTaskWindow : public TaskWindow {
public:
    struct Cell {
        const Device* key;
        std::string text;
        int column;
    };
    RecordingTaskWindow() { SetTaskWindow(this); }
    ~RecordingTaskWindow() override { SetTaskWindow(nullptr); }
    void PostTaskCell(const Device* key, const std::string& text, int column) override
    {
        std::lock_guard<std::mutex> g(m_mutex);
        m_cells.push_back({key, text, column});
    }
    void PostTaskImage(const Device* key, int image) override
    {
        std::lock_guard<std::mutex> g(m_mutex);
        m_images.push_back({key, image});
    }
    int ErrorImage() const override { return 142; }
    bool IsIgnoreNvramChecked() const override { return ignoreNvram; }

    std::vector<std::string> Texts(int column) const
    {
        std::lock_guard<std::mutex> g(m_mutex);
        std::vector<std::string> out;
        for (const Cell& c : m_cells)
            if (c.column == column) out.push_back(c.text);
        return out;
    }
    std::string LastText(int column) const
    {
        const auto t = Texts(column);
        return t.empty() ? std::string() : t.back();
    }
    size_t ErrorImages() const
    {
        std::lock_guard<std::mutex> g(m_mutex);
        return m_images.size();
    }
    bool ignoreNvram = false;

private:
    mutable std::mutex m_mutex;
    std::vector<Cell> m_cells;
    std::vector<std::pair<const Device*, int>> m_images;
};

// Times a hundred or more times shorter than the devices' own.
inline IapTiming FastTiming()
{
    IapTiming t;
    t.nProbeWaitMs = 150;
    t.nRequestWaitMs = 400;
    t.nPagesReadyWaitMs = 400;
    t.nEraseSettleMs = 2;
    t.nLoadStateSettleMs = 2;
    t.nRefreshStateSettleMs = 1;
    t.nActivateBootSettleMs = 5;
    t.nActivatePageSettleMs = 3;
    return t;
}

// Over the bus to another process the answers take longer than in-process, most of all on a
// loaded machine under a sanitizer: waits with more room than the in-process tests use.
inline IapTiming BusTiming()
{
    IapTiming t = FastTiming();
    t.nProbeWaitMs = 500;
    t.nRequestWaitMs = 1000;
    t.nPagesReadyWaitMs = 1000;
    return t;
}

// Polls until the page is idle; false after the limit.
inline bool WaitIdle(const CPage& page, int limitMs = 20000)
{
    const uint64_t end = TickMs() + static_cast<uint64_t>(limitMs);
    while (page.m_dwThreadId.load() != 0) {
        if (TickMs() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Polls a condition that another thread makes true; false when it is not true within the limit.
template <class Pred>
bool Eventually(Pred pred, int limitMs = 2000)
{
    const uint64_t end = TickMs() + static_cast<uint64_t>(limitMs);
    while (!pred()) {
        if (TickMs() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

inline bool Contains(const std::vector<std::string>& lines, const std::string& part)
{
    for (const auto& l : lines)
        if (l.find(part) != std::string::npos) return true;
    return false;
}


// The named page locks go to the test's own folder while this lives.
class RuntimeDirHere {
public:
    RuntimeDirHere()
    {
        const char* old = std::getenv("XDG_RUNTIME_DIR");
        m_had = old != nullptr;
        m_old = old ? old : "";
        char cwd[4096];
        if (getcwd(cwd, sizeof cwd)) setenv("XDG_RUNTIME_DIR", cwd, 1);
    }
    ~RuntimeDirHere()
    {
        if (m_had) setenv("XDG_RUNTIME_DIR", m_old.c_str(), 1);
        else unsetenv("XDG_RUNTIME_DIR");
    }
    RuntimeDirHere(const RuntimeDirHere&) = delete;
    RuntimeDirHere& operator=(const RuntimeDirHere&) = delete;

private:
    bool m_had = false;
    std::string m_old;
};

// The texts of the device's IAP error codes 1 to 12, and of an unknown one.
inline const char* const kDeviceErrorTexts[] = {
    "", "Попытка записать в нестертую страницу памяти", "Некорректная прошивка (ошибочная CRC заголовка)",
    "Попытка записать в активную страницу памяти", "Указан номер несуществующей страницы",
    "Попытка записать страницу без инициализации процесса", "Невозможно выполнить запись",
    "Не выполнен предыдущий запрос", "Попытка стереть активную страницу памяти",
    "Попытка сделать активной страницу без данных", "Отсутствует FLASH память",
    "Запрет стирания 1 страницы памяти с данными", "???"};
