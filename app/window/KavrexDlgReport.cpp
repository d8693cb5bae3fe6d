// The status line and the end-of-run report: built from the records only, on any thread.
#include "KavrexDlg.h"

#include "AppLogs.h"
#include "DeviceRegistry.h"
#include "FirmwareEntry.h"
#include "HubDevice.h"
#include "KavrexApp.h"
#include "LiftDevice.h"
#include "LinkToDevice.h"
#include "MessageBoxes.h"
#include "SocLog.h"
#include "Text.h"

#include <cinttypes>

namespace {
// Only these kinds are cast to UpdatableDevice in StatusLine and BuildReport; records of any other
// kind are read through Device alone.
bool IsUpdatableKind(DeviceKind kind)
{
    return kind == DeviceKind::Lift || kind == DeviceKind::Dvn || kind == DeviceKind::Frm ||
           kind == DeviceKind::Monoblock;
}

// The name a device shows for a code (a processor's result, say).
std::string NameOfState(DeviceState code)
{
    // A link with no device is used only to turn a state code into text, so a processor's result
    // gets the same wording as a device's state.
    LinkToDevice probe(nullptr, 0);
    probe.m_nState = code;
    return probe.GetStateName();
}

int32_t Errors()
{
    const CKavrexApp* app = TheApp();
    // The application's counter is used while the application exists, otherwise the global
    // ErrorCount.
    return app ? app->m_nErrorCount.load() : ErrorCount().load();
}
}  // namespace

std::string CKavrexDlg::StatusLine()
{
    // One counter per group, in the order the format string prints them; kCounters sizes the
    // array.
    enum {
        kAttention, kInitWaiting, kIniting, kIdentified, kOffered, kPageWaiting, kPageBusy, kPageDone,
        kEraseWaiting, kEraseBusy, kEraseDone, kLoadWaiting, kLoadBusy, kLoadDone, kActWaiting, kActBusy,
        kActDone, kSucceeded, kNotUpdatable, kFailed, kCounters
    };
    int n[kCounters] = {};
    const CDeviceRegistry* registry = GetRegistry();
    if (registry) {
        // Only records that pass the current run's display filter are counted.
        for (const auto& [id, d] : registry->m_devices.Snapshot()) {
            if (!IsShown(d)) continue;
            const DeviceState code = d->m_nState.load();
            switch (code) {
            case DeviceState::NeedsAttention: ++n[kAttention]; break;
            case DeviceState::InitWaiting: ++n[kInitWaiting]; break;
            case DeviceState::Initialising: ++n[kIniting]; break;
            case DeviceState::Initialised:
                // An initialised updatable device counts as offered once it has a firmware
                // selection, and as identified before that. An initialised device of any other
                // kind is not counted at all.
                if (IsUpdatableKind(d->m_nKind.load()))
                    ++n[static_cast<const UpdatableDevice*>(d)->m_pSelection.load() ? kOffered : kIdentified];
                break;
            case DeviceState::PageInitWaiting: ++n[kPageWaiting]; break;
            case DeviceState::PageInitialising: ++n[kPageBusy]; break;
            case DeviceState::PagesInitialised: ++n[kPageDone]; break;
            case DeviceState::EraseWaiting: ++n[kEraseWaiting]; break;
            case DeviceState::Erasing: ++n[kEraseBusy]; break;
            case DeviceState::Erased: ++n[kEraseDone]; break;
            case DeviceState::LoadWaiting: ++n[kLoadWaiting]; break;
            case DeviceState::Loading: ++n[kLoadBusy]; break;
            case DeviceState::Loaded: ++n[kLoadDone]; break;
            case DeviceState::ActivateWaiting:
            // Activation and reinitialisation share the waiting counter, and likewise the busy and
            // done counters below.
            case DeviceState::ReinitWaiting: ++n[kActWaiting]; break;
            case DeviceState::Activating:
            case DeviceState::Reinitialising: ++n[kActBusy]; break;
            case DeviceState::Activated:
            case DeviceState::Reinitialised: ++n[kActDone]; break;
            case DeviceState::Succeeded: ++n[kSucceeded]; break;
            case DeviceState::NotUpdatable: ++n[kNotUpdatable]; break;
            case DeviceState::Failed: ++n[kFailed]; break;
            // A state outside the list shows a message box for each such device, on whatever
            // thread builds the line.
            default: ShowMessageBox("Неопределённый тип состояния у строки состояния", MB_OK); break;
            }
        }
    }
    // The first number is the error count; the twenty counters follow in enum order, which must
    // match the twenty-one placeholders of the text.
    return Format("Ошибок: %d, %d. Инициализация: %d, %d, %d, %d. Инициализация страниц: %d, %d, %d. Очистка "
                  "страницы: %d, %d, %d. Загрузка: %d, %d, %d. Активация: %d, %d, %d. Успех: %d, нет обновлений: "
                  "%d, провал: %d.",
                  Errors(), n[kAttention], n[kInitWaiting], n[kIniting], n[kIdentified], n[kOffered],
                  n[kPageWaiting], n[kPageBusy], n[kPageDone], n[kEraseWaiting], n[kEraseBusy], n[kEraseDone],
                  n[kLoadWaiting], n[kLoadBusy], n[kLoadDone], n[kActWaiting], n[kActBusy], n[kActDone],
                  n[kSucceeded], n[kNotUpdatable], n[kFailed]);
}

std::string CKavrexDlg::BuildReport()
{
    std::string report;
    try {
        // The source counters cover every record in the map; the result counters cover only the
        // shown ones.
        int links = 0, unknown = 0, console = 0, network = 0, server = 0;
        int succeeded = 0, attention = 0, notUpdatable = 0, failed = 0, other = 0;
        std::string devicesReport, requiresHumanIntervention;
        const CDeviceRegistry* registry = GetRegistry();
        const DeviceMap devices = registry ? registry->m_devices.Snapshot() : DeviceMap();
        for (const auto& [id, d] : devices) {
            const DeviceKind kind = d->m_nKind.load();
            // Links count as links whatever their source. A structure record counts in the first
            // bucket if it is a lift, and in the second if it is anything else.
            if (kind == DeviceKind::Link) ++links;
            else if (d->m_nSource == DeviceSource::Undefined) ++unknown;
            else if (d->m_nSource == DeviceSource::Structure) ++(kind == DeviceKind::Lift ? console : network);
            else if (d->m_nSource == DeviceSource::DispatchServer) ++server;
            else SocLog().Write("Неподсчитанное устройство.");

            // A hidden record still counts toward the source totals but adds no result, line or
            // counter below.
            if (!IsShown(d)) continue;
            const DeviceState code = d->m_nState.load();
            switch (code) {
            case DeviceState::Succeeded: ++succeeded; break;
            case DeviceState::NeedsAttention: ++attention; break;
            case DeviceState::NotUpdatable: ++notUpdatable; break;
            case DeviceState::Failed: ++failed; break;
            default: ++other; break;
            }

            const bool updatable = IsUpdatableKind(kind);
            const std::string type = d->GetTypeName();
            const std::string address = d->GetAddressText();
            const UpdatableDevice* u = updatable ? static_cast<const UpdatableDevice*>(d) : nullptr;
            if (u) {
                const LiftUpdateInfo& info = u->m_info;
                for (int i = 0; i < LiftUpdateInfo::kProcessors; ++i) {
                    const ProcessorUpdate& p = info.m_updates[static_cast<size_t>(i)];
                    const int64_t* t = p.m_llTimes;
                    // A processor slot with no firmware entry and the first four times all zero is
                    // skipped. Times 4 and 5 are printed but not tested: an empty entry with times
                    // {0,0,0,0,7,0} is still skipped.
                    if (!p.m_pEntry && t[0] == 0 && t[1] == 0 && t[2] == 0 && t[3] == 0) continue;
                    std::string line = Format("%s[%d]\t%s.\tвремя\t%" PRId64 ",\t%" PRId64 ",\t%" PRId64
                                              ",\t%" PRId64 ",\t%" PRId64 ",\t%" PRId64 ",  %s",
                                              type.c_str(), i, address.c_str(), t[0], t[1], t[2], t[3], t[4], t[5],
                                              NameOfState(p.m_nResult).c_str());
                    // With an entry, the line adds the target page, the entry's URL, and the type
                    // and version before and after. Without an entry but with a known type, it
                    // adds only the type and version before.
                    if (p.m_pEntry) {
                        line += Format(". Cтр  %d  %s  до  %s,  %s,  после  %s,  %s", p.m_nTargetPage,
                                       p.m_pEntry->m_strUrl.c_str(), p.m_strTypeBefore.c_str(),
                                       p.m_versionBefore.ToString().c_str(), p.m_strTypeAfter.c_str(),
                                       p.m_versionNew.ToString().c_str());
                    } else if (!p.m_strTypeBefore.empty()) {
                        line += Format(".  %s,  %s", p.m_strTypeBefore.c_str(), p.m_versionBefore.ToString().c_str());
                    }
                    devicesReport += line + ".\n";
                }
            }

            const DeviceState prev = d->m_nPrevState.load();
            // The previous state picks one summary line. Reinitialised gives the update from the
            // first title and page to the current ones, Loaded gives the loaded page, and
            // Initialising reports a failed initialisation. A device of a non-updatable kind gets
            // only its type.
            if (prev == DeviceState::Reinitialised || prev == DeviceState::Loaded || prev == DeviceState::Initialising) {
                std::string line;
                if (!u) {
                    line = Format("%s:", type.c_str());
                } else if (prev == DeviceState::Reinitialised) {
                    const LiftUpdateInfo& info = u->m_info;
                    line = Format("%s %s:  обновление из %s,  %s,  стр. %d  на  %s,  %s,  стр.  %d", type.c_str(),
                                  address.c_str(), info.GetFirstTitle().c_str(), info.m_firstVersion.ToString().c_str(),
                                  info.m_nFirstActivePage, info.GetTitle().c_str(),
                                  info.GetVersion().ToString().c_str(), info.m_nActivePage.load());
                } else if (prev == DeviceState::Loaded) {
                    const LiftUpdateInfo& info = u->m_info;
                    line = Format("%s %s:  загружена прошивка в стр. %d  на  %s,  %s,  стр.  %d", type.c_str(),
                                  address.c_str(), info.m_nTargetPage, info.GetTitle().c_str(),
                                  info.GetVersion().ToString().c_str(), info.m_nActivePage.load());
                } else {
                    line = Format("%s %s:  инициализация провалена", type.c_str(), address.c_str());
                }
                devicesReport += line + "\n";
            }

            // Devices that cannot be updated, or that need attention, get a line. Attention lines
            // are also gathered separately for the head of the report.
            if (code == DeviceState::NotUpdatable || code == DeviceState::NeedsAttention) {
                std::string line;
                if (!u) {
                    line = Format("%s: нет обновления/обновление невозможно", type.c_str());
                } else if (code == DeviceState::NotUpdatable) {
                    line = Format("%s %s: нет обновления/обновление невозможно  %s,  %s", type.c_str(), address.c_str(),
                                  u->m_info.GetTitle().c_str(), u->m_info.GetVersion().ToString().c_str());
                } else {
                    line = Format("%s %s: требует Вашeго внимания(%s)  %s,  %s", type.c_str(), address.c_str(),
                                  d->GetAttention().c_str(), u->m_info.GetTitle().c_str(),
                                  u->m_info.GetVersion().ToString().c_str());
                }
                devicesReport += line + "\n";
                if (code == DeviceState::NeedsAttention) requiresHumanIntervention += line + "\n";
            }
        }
        // The attention lines open the report, framed by rows of exclamation marks, only when at
        // least one shown device needs attention.
        if (attention > 0) report = Format("!!!!!!!!\n%s!!!!!!!!\n\n", requiresHumanIntervention.c_str());
        report += Format("%s\nВсего успешно: %d. Требуют Вашего внимания: %d. Всего необновляемых %d. Всего с "
                         "ошибками: %d. Другие: %d.",
                         devicesReport.c_str(), succeeded, attention, notUpdatable, failed, other);
        // The total is the size of the whole map, shown or not, so it can exceed the sum of the
        // result counters.
        report += Format("\nСсылок: %d, неизвестный ист.: %d, Halvex: %d, Net: %d, ZeltDisp: %d, Всего: %d. "
                         "Расположение: %d.",
                         links, unknown, console, network, server, static_cast<int>(devices.size()),
                         GetLocationSource());
    } catch (...) {
        // On an exception the text built so far is returned; it may be partial or empty.
        CountCaught(57);
    }
    return report;
}
