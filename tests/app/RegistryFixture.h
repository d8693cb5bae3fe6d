// A hand-made registry for the window's list and tree tests: records made the way the
// device-list build makes them, installed as the application's registry.
#pragma once
#include "DeviceRegistry.h"
#include "FirmwareEntry.h"
#include "HubDevice.h"
#include "LiftDevice.h"
#include "TestServices.h"

#include <QDir>
#include <QTemporaryDir>

#include <deque>
#include <memory>
#include <string>

struct RegistryFixture {
    // With no registry given: a registry and logs of its own, installed for the fixture's life;
    // else the records go to that registry (the application's, with its own logs).
    explicit RegistryFixture(CDeviceRegistry* external = nullptr)
        : home(QDir::currentPath()), registry(external ? *external : own)
    {
        if (external) return;
        QDir::setCurrent(dir.path());
        logs = std::make_unique<TestLogs>();
        SetRegistry(&registry);
    }
    ~RegistryFixture()
    {
        if (logs) SetRegistry(nullptr);
        logs.reset();
        QDir::setCurrent(home);
    }

    FirmwareEntry* Entry(const std::string& version, const std::string& date = "01.02.2024")
    {
        FirmwareEntry& e = entries.emplace_back();
        e.m_version = version;
        e.m_strDate = date;
        return &e;
    }

    // A lift unit of the set; `slots` get catalogue entries.
    LiftDevice* Lift(LiftAddress address, int format, std::initializer_list<int> slots = {0},
                     DeviceSource source = DeviceSource::Structure)
    {
        auto* lift = Device::Create<LiftDevice>();
        lift->m_nSource = source;
        lift->m_info.m_liftAddress = address;
        lift->m_info.m_nAnswerFormat = format;
        Select(lift, slots);
        registry.m_lifts[lift->m_nId] = lift;
        registry.m_devices.Insert(lift);
        return lift;
    }

    HubDevice* Hub(HubAddress address, std::initializer_list<int> slots = {1}, DeviceKind kind = DeviceKind::Dvn)
    {
        auto* hub = Device::Create<HubDevice>();
        hub->m_nKind = kind;
        hub->m_nSource = DeviceSource::Structure;
        hub->m_info.m_hubAddress = address;
        Select(hub, slots);
        registry.m_hubs[hub->m_nId] = hub;
        registry.m_devices.Insert(hub);
        return hub;
    }

    void Select(UpdatableDevice* device, std::initializer_list<int> slots)
    {
        if (slots.size() == 0) return;
        auto selection = std::make_unique<FirmwareSelection>();
        for (int s : slots) (*selection)[size_t(s)] = Entry("2.0." + std::to_string(s));
        device->m_pSelection = selection.release();
    }

    QString home;
    QTemporaryDir dir;
    std::unique_ptr<TestLogs> logs;
    CDeviceRegistry own;
    CDeviceRegistry& registry;
    std::deque<FirmwareEntry> entries;
};
