#pragma once
#include "DeviceMap.h"
#include "DeviceSource.h"
#include "OwnerLock.h"
#include "SharedDeviceMap.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

class CLiftB;
class CRoot;
class CQelvoPult;
class CSlot;
class Device;
class HubDevice;
class LiftDevice;
struct LiftAddress;
class LinkToDevice;

// The one store of the devices of an update run: the configuration trees, the records by
// kind, all records, and the device-table lock that serialises the worker and the start button.
// Filled once by Init before any other thread starts; afterwards only m_devices grows.
class CDeviceRegistry {
public:
    // Who holds m_hDevicesLock (OwnerLock::Owner), for diagnosis.
    enum LockOwner : int { kLockStartButton = 1, kLockWorkerPass = 2, kLockWorkerIdle = 3 };

    // What the window asks of the system's version: cell tool tips from major version 6.
    struct OsVersionInfo {
        uint32_t dwMajorVersion = 0;
        uint32_t dwMinorVersion = 0;
    };

    CDeviceRegistry();
    ~CDeviceRegistry();
    CDeviceRegistry(const CDeviceRegistry&) = delete;
    CDeviceRegistry& operator=(const CDeviceRegistry&) = delete;

    // Loads the console file "../Halvex/Halvex.Xml" of the current folder, the dispatch
    // server's geography and the network manager's structure, in this order, and makes one
    // record per node-device slot and per lift. Once, on the main thread, before any other
    // thread starts; may show message boxes (load messages of the console file).
    void Init();

    // Lift units of one source whose address starts with the given numbers, in id order.
    DeviceMap GetLiftsInSlot(int32_t subNet, int32_t um, int32_t slot, DeviceSource source) const;
    DeviceMap GetLiftsInUm(int32_t subNet, int32_t um, DeviceSource source) const;
    DeviceMap GetLiftsInSubNet(int32_t subNet, DeviceSource source) const;
    // Node devices of any source; FindHub gives the first by id, or null.
    HubDevice* FindHub(int32_t subNet, int32_t um, int32_t slot) const;
    DeviceMap GetHubsInUm(int32_t subNet, int32_t um) const;
    DeviceMap GetHubsInSubNet(int32_t subNet) const;
    // The lift unit of that source at the address, or at the direct-number address when
    // directNumber > 0 (the rule by which such lift units are addressed); null when none.
    LiftDevice* FindLift(int32_t subNet, int32_t um, int32_t slot, int32_t addr, DeviceSource source,
                         int32_t directNumber) const;
    // The link record of m_devices for that device and processor slot, or null.
    LinkToDevice* FindLink(const Device* target, int32_t index) const;
    // A new link record, kept in m_devices under its own id (callers look with FindLink first).
    LinkToDevice* AddLink(Device* target, int32_t index);

    CRoot* m_pConsoleRoot = nullptr;     // console file geography; null when it did not load
    CRoot* m_pServerRoot = nullptr;      // dispatch server geography; null when it did not load
    CQelvoPult* m_pNetStruct = nullptr;  // network-structure document
    std::atomic<DeviceSource> m_nSource{DeviceSource::Undefined};  // source of the current run
    DeviceMap m_lifts;                   // every LiftDevice; not changed after Init
    DeviceMap m_hubs;                    // every HubDevice; not changed after Init
    SharedDeviceMap m_devices;           // all records of the run, link records included
    OwnerLock m_hDevicesLock;            // taken after the program-state lock, never twice
    std::atomic<bool> m_bStructureInitDone{false};
    std::atomic<bool> m_bServerInitDone{false};
    bool m_bConsoleLoaded = false;
    bool m_bServerLoaded = false;
    bool m_bNetLoaded = false;
    OsVersionInfo m_osvi;

    // Starts one server's fetch and parse beside the console file's load; std::async when
    // empty. When it throws, as the start of a thread that cannot be created does, that
    // server is fetched on this thread in its turn.
    using HelperStart = std::function<std::future<std::string>(std::function<std::string()>)>;
    HelperStart m_startHelper;

private:
    // The two servers' documents are fetched and parsed on helper threads while the console
    // file loads on this one; what they log and show is written here, in the sources' order.
    struct ServerLoad;
    bool LoadConsoleGeography();
    void StartServerGeography(ServerLoad& load);
    bool LoadServerGeography(ServerLoad& load);
    void StartNetStruct(ServerLoad& load);
    bool LoadNetStruct(ServerLoad& load);
    // Records from whatever loaded, with the count line.
    void BuildDeviceList();
    void AddHub(CSlot* slot);
    void AddLift(CLiftB* lift, DeviceSource source);
    void IndexLifts();
    LiftDevice* ScanLifts(const LiftAddress& address, DeviceSource source) const;

    // FindLift's lookup of the records Init made: by source and address, the first by id. Used
    // while m_lifts holds as many records as when it was made; records added afterwards (tests
    // do) are found by a walk over m_lifts.
    using LiftKey = std::tuple<int, int32_t, int32_t, int32_t, int32_t>;
    using LiftEntry = std::pair<LiftKey, LiftDevice*>;
    std::vector<LiftEntry> m_liftIndex;  // sorted by key
    size_t m_liftIndexOf = SIZE_MAX;

    // The loaded trees, kept as long as the records that point into them.
    std::unique_ptr<CRoot> m_consoleRoot;
    std::unique_ptr<CRoot> m_serverRoot;
    std::unique_ptr<CQelvoPult> m_netStruct;
};

// The application's registry, installed once at start-up; null before.
CDeviceRegistry* GetRegistry();
void SetRegistry(CDeviceRegistry* registry);
