// The steps of initialisation and update search.
#include "UpdateRunShared.h"

#include "AppLogs.h"
#include "FirmwareCatalog.h"
#include "IDeviceLoaderFactory.h"
#include "SocLog.h"

using namespace run_core;

// The search runs first, so devices that the previous collect left initialised get their firmware
// this pass. Collecting runs even while paused, so probes already started still finish.
bool CUpdateRun::PumpInit()
{
    SearchUpdates();
    const bool started = m_state.m_bRunning.load() ? StartInit() : false;
    CollectInit();
    return started;
}

bool CUpdateRun::StartInit()
{
    bool started = false;
    // An exception that leaves StartEach, including one rethrown from the lambda, ends this start
    // part for the pass; it is counted, and `started` is returned as it stands.
    try {
        StartEach(DeviceState::InitWaiting,
                  [this](UpdatableDevice& d) {
                      m_window.PostTaskCell(&d, "Инициализация", RunWindow::kStatus);
                      MoveTo(d, DeviceState::Initialising);
                      // The start time is stored before the loader starts, so a failed start is
                      // timed from here in the catch below.
                      d.m_llStepStart.store(static_cast<int64_t>(TickMs()));
                      try {
                          // Anything that is not a lift unit is treated as a node device.
                          if (auto* lift = dynamic_cast<LiftDevice*>(&d)) m_loaders.ForLift(*lift).StartInit();
                          else m_loaders.ForHub(static_cast<HubDevice&>(d)).StartInit();
                      } catch (...) {
                          // Its probe may never have started: an idle page 0 is no success.
                          FailInit(d, static_cast<int64_t>(TickMs()) - d.m_llStepStart.load());
                          // The exception is rethrown after the device is failed, so the outer
                          // handler counts it.
                          throw;
                      }
                      SocLog().Write(Format("ЖТ - %s создан загрузчик.", d.GetAddressText().c_str()));
                  },
                  started);
    } catch (...) {
        CountCaught(144);
    }
    return started;
}

void CUpdateRun::FailInit(UpdatableDevice& d, int64_t elapsed)
{
    // A failed initialisation is always booked to processor slot 0, whatever processor index the
    // device holds.
    d.m_info.m_updates[0].m_llTimes[ProcessorUpdate::Init] = elapsed;
    FailAt(d, 0);
    const std::string time = TimeText(elapsed);
    m_window.PostTaskCell(&d, time, RunWindow::kInitTime);
    SocLog().Write(Format("ЖТ - %s ошибка инициализации, %s.", d.GetAddressText().c_str(), time.c_str()));
}

void CUpdateRun::CollectInit()
{
    const auto layout = GetLayout();
    for (UpdatableDevice* d : Prefetched(layout->updatable)) {
        // Only initialising devices of the current source, and not of the link kind, are
        // collected.
        if (!InRun(d) || d->m_nState.load() != DeviceState::Initialising) continue;
        // One device whose collect throws fails alone; the walk goes on.
        try {
            CPageLoader* loader = LoaderOf(*d);
            // Without a loader there is nothing to wait for: the device fails at slot 0 with no
            // time cell and no log line.
            if (!loader) {
                FailAt(*d, 0);
                continue;
            }
            // A non-zero thread id means page 0's probe still runs, so the device is looked at
            // again next pass.
            if (loader->m_pages[0].m_dwThreadId.load() != 0) continue;
            ReapPageThread(loader->m_pages[0]);
            const int64_t elapsed = StepTime(loader->m_pages[0], *d);
            if (d->m_info.m_bFailed.load()) {
                FailInit(*d, elapsed);
                continue;
            }
            const std::string time = TimeText(elapsed);
            m_window.PostTaskCell(d, time, RunWindow::kInitTime);
            // A success is booked to the current processor index, unlike a failure, and the title
            // read now becomes the type before the update.
            ProcessorUpdate& u = d->m_info.m_updates[d->GetProcessorIndex()];
            u.m_llTimes[ProcessorUpdate::Init] = elapsed;
            u.m_strTypeBefore = d->m_info.GetTitle();
            MoveTo(*d, DeviceState::Initialised);
            m_window.PostTaskCell(d, "Инициализация прошла успешно", RunWindow::kStatus);
            m_window.PostTaskImage(d, m_window.SuccessImage());
            SocLog().Write(Format("ЖТ - %s успешная инициализация, %s, %s.", d->GetAddressText().c_str(), time.c_str(),
                                  Describe(*d).c_str()));
        } catch (...) {
            CountCaught(145);
            // A throw before the move to Initialised would leave the device to be collected again
            // every pass; failing it ends that.
            if (d->m_nState.load() == DeviceState::Initialising) FailAt(*d, 0);
        }
    }
}

void CUpdateRun::SearchUpdates()
{
    try {
        const auto layout = GetLayout();
        for (UpdatableDevice* d : Prefetched(layout->updatable)) {
            // A published selection marks a device as searched, so each device is searched once;
            // one still without a selection is retried next pass.
            if (!InRun(d) || d->m_nState.load() != DeviceState::Initialised || d->m_pSelection.load()) continue;
            const DeviceKind kind = d->m_nKind.load();
            const bool lift = IsLiftKind(kind);
            std::unique_ptr<FirmwareSelection> selection;
            // Lift kinds, Dvn and Frm are chosen alone, and a monoblock at slot 7 is chosen as a
            // pair with the node device at slot 6 of its SubNet:UM. Every other device gets no
            // selection and ends as not updatable.
            if (lift || kind == DeviceKind::Dvn || kind == DeviceKind::Frm) {
                selection.reset(m_catalog.SelectFirmware(d));
            } else if (kind == DeviceKind::Monoblock && static_cast<HubDevice*>(d)->m_info.m_hubAddress.Slot == 7) {
                const HubAddress& a = d->m_info.m_hubAddress;
                HubDevice* partner = m_registry.FindHub(a.SubNet, a.UM, 6);
                // The pair is chosen once the partner has identified itself.
                if (partner && CFirmwareCatalog::PartnerPending(partner)) continue;
                // Without its partner's half of the version the pair cannot be judged: the log
                // says so ahead of the line for a search without result.
                if (!partner || partner->m_nState.load() == DeviceState::Failed)
                    SocLog().Write(Prefix(*d) + Format(" без пары: узловое устройство %d:%d:6 %s, прошивка не выбирается.",
                                                       a.SubNet, a.UM, partner ? "не инициализировано" : "не найдено"));
                // When no partner was found, the catalog is called with a null partner.
                selection.reset(m_catalog.SelectFirmwarePair(partner, static_cast<HubDevice*>(d)));
            }
            const std::string version = d->m_info.GetVersion().ToString();
            if (selection) {
                try {
                    const int32_t format = d->m_info.m_nAnswerFormat.load();
                    for (size_t p = 0; p < FirmwareSelection::kSlots; ++p) {
                        FirmwareEntry* e = (*selection)[p];
                        if (!e) {
                            // A slot without firmware gets no record of its own; one it has forgets its entry.
                            if (d->m_info.m_updates.Has(p)) d->m_info.m_updates[p].m_pEntry = nullptr;
                            continue;
                        }
                        ProcessorUpdate& u = d->m_info.m_updates[p];
                        u.m_pEntry = e;
                        const char* text = lift ? "ЖТ - %s с прошивкой %s была найдена прошивка с версией %s, файл %s."
                                                : "Узловое устройство - %s с прошивкой %s была найдена прошивка с "
                                                  "версией %s, файл %s.";
                        SocLog().Write(Format(text, d->GetAddressText().c_str(), version.c_str(),
                                              e->m_version.ToString().c_str(), e->m_strUrl.c_str()));
                        u.m_versionNew = e->m_version;
                        // Lift units that answer without per-processor data have one version only.
                        u.m_versionBefore =
                            lift && format != 3 ? d->m_info.GetVersion() : d->m_info.GetCpuVersion(static_cast<int>(p)).m_version;
                    }
                    // The selection is released only after every slot is filled. A throw in the
                    // loop frees it and leaves the device unsearched for the next pass, though
                    // slot records already set keep their entries. Once stored, the record owns
                    // the selection.
                    FirmwareSelection* published = selection.release();
                    d->m_pSelection.store(published);
                    m_window.PostUpdateRows(published, d);
                    // The tree item shows the update image; an item id of 0 changes nothing.
                    m_window.PostTreeImage(d->m_hItem.load(), m_window.UpdateImage());
                    m_window.PostTaskCell(d, "Есть обновление", RunWindow::kStatus);
                } catch (...) {
                    CountCaught(lift ? 147 : 150);
                }
            } else {
                try {
                    m_window.PostTaskCell(d, "Нет обновлений", RunWindow::kStatus);
                    SocLog().Write(Format("ЖТ - %s с прошивкой %s не найдена новая прошивка.",
                                          d->GetAddressText().c_str(), version.c_str()));
                    // Leaving Initialised keeps the search from reporting the device again.
                    MoveTo(*d, DeviceState::NotUpdatable);
                } catch (...) {
                    CountCaught(lift ? 148 : 152);
                }
            }
        }
    } catch (...) {
        CountCaught(146);
    }
}
