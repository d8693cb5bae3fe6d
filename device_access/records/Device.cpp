/*
 * Base record of one device: a process-wide id, kind and state names from fixed tables, an
 * attention text under its own lock, and placeholder virtuals. Records made through Create are
 * registered by Keep and never freed. Each unexpected case, such as an unknown kind or state or an
 * unimplemented method, reports through ShowRecordBox and answers with a fallback value.
 */
#include "Device.h"

#include "AppLogs.h"
#include "BadLog.h"
#include "MessageBoxes.h"
#include "UiBridge.h"

#include <vector>

namespace {
// fetch_add returns the previous value, so the first record gets 1 and each later record gets one
// more.
std::atomic<int32_t> g_nextId{1};

struct StateName {
    DeviceState code;
    const char* name;
};
// GetStateName searches this linearly; every DeviceState value has a row, NoFailure with an empty
// name.
constexpr StateName kStateNames[] = {
    {DeviceState::InitWaiting, "Ожидание инициализации"},
    {DeviceState::Initialising, "Инициализация"},
    {DeviceState::Initialised, "Успешная инициализация"},
    {DeviceState::PageInitWaiting, "Ожидание иниц. страниц"},
    {DeviceState::PageInitialising, "Инициализация страниц"},
    {DeviceState::PagesInitialised, "Успешная иниц. страниц"},
    {DeviceState::EraseWaiting, "Ожидание очистки стр."},
    {DeviceState::Erasing, "Очистка страницы"},
    {DeviceState::Erased, "Успешная очистка стр."},
    {DeviceState::LoadWaiting, "Ожидание загрузки"},
    {DeviceState::Loading, "Загрузка прошивки"},
    {DeviceState::Loaded, "Успешная загрузка"},
    {DeviceState::ActivateWaiting, "Ожидание активации"},
    {DeviceState::Activating, "Активация страницы"},
    {DeviceState::Activated, "Успешная активация"},
    {DeviceState::ReinitWaiting, "Ожидание финальной иниц."},
    {DeviceState::Reinitialising, "Финальная инициализация"},
    {DeviceState::Reinitialised, "Успешная финальная иниц."},
    {DeviceState::Succeeded, "Успешное завершение"},
    {DeviceState::NotUpdatable, "Не обновляемая"},
    {DeviceState::Failed, "Операция провалена"},
    {DeviceState::NoFailure, ""},
    {DeviceState::NeedsAttention, "Требует Вашего внимания"},
};
}  // namespace

Device::Device(DeviceKind kind) : m_nKind(kind), m_nId(g_nextId.fetch_add(1)) {}

void Device::Keep(Device* record)
{
    // Never freed, so the records stay reachable (and valid) until the process ends.
    static std::mutex* lock = new std::mutex;
    // Function-local statics are built once, thread-safely, on the first call; the vector grows by
    // one pointer per record.
    static std::vector<Device*>* records = new std::vector<Device*>;
    std::lock_guard<std::mutex> g(*lock);
    records->push_back(record);
}

void Device::ShowRecordBox(const std::string& text)
{
    // Off the window's thread the caller may hold the device-table lock: never wait there.
    const UiBridge* bridge = GetUiBridge();
    // A missing bridge counts as being off the window's thread, so the text is logged and the box
    // posted.
    if (bridge && bridge->IsGuiThread()) {
        ShowMessageBox(text, MB_OK);
        return;
    }
    BadLog().LogError(text, 0);
    PostMessageBox(text, MB_OK);
}

std::string Device::GetAddressText() const { return "Метод не реализован"; }

int32_t Device::NextProcessor()
{
    // The base record has no processors: after the box it answers -1.
    ShowRecordBox("Метод не реализован!");
    return -1;
}

bool Device::HasNextProcessor() const
{
    ShowRecordBox("Метод не реализован!");
    return false;
}

std::string Device::GetTypeName() const
{
    switch (m_nKind.load()) {
    // Link and any value outside the enum fall through to the box and the error name.
    case DeviceKind::Lift: return "ЖТ";
    case DeviceKind::Dvn: return "ДВН";
    case DeviceKind::Frm: return "ФРМ";
    case DeviceKind::Monoblock: return "Моноблок";
    case DeviceKind::Terminal: return "ЭЦ";
    default: break;
    }
    ShowRecordBox("Попытка получить имя неизвестного устройства");
    return "Ошибка";
}

std::string Device::GetStateName() const
{
    // The state is loaded once, so a change during the search cannot mix two values.
    const DeviceState code = m_nState.load();
    for (const StateName& s : kStateNames)
        if (s.code == code) return s.name;
    ShowRecordBox("Попытка получить имя неизвестного состояния");
    return "Ошибочное состояние";
}

std::string Device::GetAttention() const
{
    std::lock_guard<std::mutex> g(m_textLock);
    return m_strAttention;
}

void Device::SetAttention(std::string text)
{
    std::lock_guard<std::mutex> g(m_textLock);
    m_strAttention = std::move(text);
}
