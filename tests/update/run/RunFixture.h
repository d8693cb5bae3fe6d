/*
 * The fixture runs the real update run against test doubles. RecordingRunWindow stands in for the
 * window port: it keeps every cell, image, row and note under one mutex, so the test thread can
 * read what other threads posted. FakeNetLoaders builds the program's loaders through
 * CDeviceLoaders and attaches each newly made one to the FakeNetwork. AddCachedEntry writes an
 * image into the cache folder and registers a catalogue entry for it. RunTestOf declares its
 * members so that window, loaders and run are built after the state, registry and network they
 * take, and are destroyed before them. Tests drive the steps on their own thread through Pass and
 * PassUntil.
 */
#pragma once
// Shared set-up of the run-core tests: a registry of records on the in-process fake network,
// loaders built through the factory, a recording window port, firmware files in the cache and
// protocol times scaled down.
#include "DeviceLoaders.h"
#include "DeviceRegistry.h"
#include "FakeNetwork.h"
#include "FileHash.h"
#include "FirmwareCache.h"
#include "FirmwareCatalog.h"
#include "HubDevice.h"
#include "HubLoader.h"
#include "LiftDevice.h"
#include "LiftLoader.h"
#include "PageSupport.h"
#include "RunState.h"
#include "RunWindow.h"
#include "TestServices.h"
#include "UpdateRun.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

// Records every post; applies state requests and the source box as the window would, on the
// calling thread.
class RecordingRunWindow : public RunWindow {
public:
    struct Cell {
        const Device* key;
        std::string text;
        int column;
    };
    // Installs itself through SetTaskWindow for its whole lifetime, and the destructor clears it
    // again.
    explicit RecordingRunWindow(RunState& state) : m_state(state) { SetTaskWindow(this); }
    ~RecordingRunWindow() override { SetTaskWindow(nullptr); }

    void PostTaskCell(const Device* key, const std::string& text, int column) override
    {
        // The throw comes before onCell and before recording, so a failed post leaves no recorded
        // cell. Because of the key != nullptr check, the default null throwFor never matches.
        if (key != nullptr && key == throwFor.load() && column == throwColumn) throw std::runtime_error("post");
        // onCell runs outside the lock, so a callback may call Texts, Notes or Noted without
        // locking the non-recursive m_mutex twice.
        if (onCell) onCell(key, text, column);
        std::lock_guard<std::mutex> g(m_mutex);
        m_cells.push_back({key, text, column});
    }
    void PostTaskImage(const Device* key, int image) override
    {
        std::lock_guard<std::mutex> g(m_mutex);
        m_images.push_back({key, image});
    }
    // The image ids are fixed at 1 to 4, so tests can compare Images() with plain numbers.
    int ErrorImage() const override { return 1; }
    // Reads the shared state's flag on every call, so a test flips this box by setting
    // m_bIgnoreNvram.
    bool IsIgnoreNvramChecked() const override { return m_state.m_bIgnoreNvram.load(); }
    int SuccessImage() const override { return 2; }
    int AttentionImage() const override { return 3; }
    int UpdateImage() const override { return 4; }
    void PostUpdateRows(const FirmwareSelection* selection, Device* device) override
    {
        std::lock_guard<std::mutex> g(m_mutex);
        m_updateRows.push_back({selection, device});
    }
    void PostTreeImage(uint64_t item, int image) override
    {
        std::lock_guard<std::mutex> g(m_mutex);
        m_treeImages.push_back({item, image});
    }
    void PostUpdateCheck(Device*, bool) override {}
    void PostStartCaption(const std::string&) override {}
    void PostDisableStart() override { Note("disable-start"); }
    void PostStateRequest(const StateRequest& r) override
    {
        // The request is applied to the shared state at once. The note is "dropped N" when
        // ApplyRequest returns 0 and "state N" otherwise, where N is the requested state number.
        const int32_t old = m_state.ApplyRequest(r, true);
        Note(old != 0 ? "state " + std::to_string(int(r.nState)) : "dropped " + std::to_string(int(r.nState)));
    }
    void PostEnableSourceBox() override
    {
        // The callback runs before the state is read, so it can change what this post sees.
        // "source-box" is noted only for state values 5 and 6.
        if (onSourceBox) onSourceBox();
        const int32_t s = m_state.GetState(true);
        if (s == 5 || s == 6) Note("source-box");
    }
    void PostSortByStatus() override { Note("sort"); }
    void PostShowAll() override { Note("show-all"); }
    void UpdateStatusLine() override { ++m_nStatusLines; }
    std::string BuildReport() override
    {
        Note("build-report");
        // A fixed two-line text, so a test can recognise it in later notes.
        return "report\nend";
    }
    void ShowEndMessage(const std::string& text) override { Note("message " + text); }
    void PostReport(const std::string& text) override { Note("report " + text); }
    void PostClose() override { Note("close"); }

    // Matches both key and column and keeps the order of posting. LastText below gives an empty
    // string when nothing was posted.
    std::vector<std::string> Texts(const Device* key, int column) const
    {
        std::lock_guard<std::mutex> g(m_mutex);
        std::vector<std::string> out;
        for (const Cell& c : m_cells)
            if (c.key == key && c.column == column) out.push_back(c.text);
        return out;
    }
    std::string LastText(const Device* key, int column = kStatus) const
    {
        const auto t = Texts(key, column);
        return t.empty() ? std::string() : t.back();
    }
    std::vector<int> Images(const Device* key) const
    {
        std::lock_guard<std::mutex> g(m_mutex);
        std::vector<int> out;
        for (const auto& [k, image] : m_images)
            if (k == key) out.push_back(image);
        return out;
    }
    size_t UpdateRows() const
    {
        std::lock_guard<std::mutex> g(m_mutex);
        return m_updateRows.size();
    }
    std::vector<std::pair<uint64_t, int>> TreeImages() const
    {
        std::lock_guard<std::mutex> g(m_mutex);
        return m_treeImages;
    }
    std::vector<std::string> Notes() const
    {
        std::lock_guard<std::mutex> g(m_mutex);
        return m_notes;
    }
    // Compares whole notes, so "state 3" does not match a recorded "state 30".
    bool Noted(const std::string& note) const
    {
        const auto n = Notes();
        return std::find(n.begin(), n.end(), note) != n.end();
    }
    // Counted without the mutex, which is why it is atomic.
    std::atomic<int> m_nStatusLines{0};
    // A post of this column for this record throws.
    std::atomic<const Device*> throwFor{nullptr};
    // A plain int read by posting threads, so set it before the run starts posting.
    int throwColumn = kInitTime;
    // Called on the posting thread when the source box is asked for.
    std::function<void()> onSourceBox;
    // Called on the posting thread with every cell, before it is recorded.
    std::function<void(const Device*, const std::string&, int)> onCell;

private:
    // Takes the lock itself, so callers must not hold m_mutex when they call it.
    void Note(const std::string& note)
    {
        std::lock_guard<std::mutex> g(m_mutex);
        m_notes.push_back(note);
    }
    // A reference: the state must outlive the window, which the fixture ensures by declaring state
    // first.
    RunState& m_state;
    mutable std::mutex m_mutex;
    std::vector<Cell> m_cells;
    std::vector<std::pair<const Device*, int>> m_images;
    std::vector<std::pair<const FirmwareSelection*, Device*>> m_updateRows;
    std::vector<std::pair<uint64_t, int>> m_treeImages;
    std::vector<std::string> m_notes;
};

// The program's loaders, on the fake network: each one is attached once built.
class FakeNetLoaders : public IDeviceLoaderFactory {
public:
    FakeNetLoaders(const CDeviceRegistry& registry, FakeNetwork& net, const IapTiming& timing)
        : m_net(net), m_loaders(registry, net, timing)
    {
    }
    ~FakeNetLoaders() override
    {
        // This body runs before m_loaders is destroyed, so the network stops using each loader
        // before that loader goes away.
        for (const void* l : m_attached) m_net.Detach(l);
    }
    CLiftLoader& ForLift(LiftDevice& device) override
    {
        // The request is counted, and may throw, before any loader exists. fresh is read before
        // the call, so a loader already published on the device is not attached a second time. For
        // example, with throwAt = 2 the second request throws here. With throwAfterMaking also
        // set, that second loader is made, attached and published, and the throw comes from
        // Ask(true) instead.
        Ask(false);
        const bool fresh = device.m_pLoader.load() == nullptr;
        CLiftLoader& l = m_loaders.ForLift(device);
        if (fresh) Attach(&l);
        Ask(true);
        return l;
    }
    CHubLoader& ForHub(HubDevice& device) override
    {
        Ask(false);
        const bool fresh = device.m_pLoader.load() == nullptr;
        CHubLoader& h = m_loaders.ForHub(device);
        if (fresh) Attach(&h);
        Ask(true);
        return h;
    }
    // Throws at the n-th loader asked for (1-based); 0 never. Before the loader is made, or,
    // with throwAfterMaking, once it is made and published.
    int throwAt = 0;
    bool throwAfterMaking = false;

private:
    // One counter serves ForLift and ForHub together, and it also counts requests that get back an
    // existing loader.
    void Ask(bool made)
    {
        if (!made) ++m_nAsked;
        if (m_nAsked == throwAt && made == throwAfterMaking) throw std::runtime_error("no loader");
    }
    // Lift and hub loaders are stored as const void* so that one list serves both. Detach later
    // gets the same pointers.
    template <class L>
    void Attach(L* loader)
    {
        m_net.Attach(loader);
        m_attached.push_back(loader);
    }
    FakeNetwork& m_net;
    CDeviceLoaders m_loaders;
    std::vector<const void*> m_attached;
    int m_nAsked = 0;
};

// A catalogue entry whose image is in the cache already (a verified copy), kept in `owned`.
inline FirmwareEntry* AddCachedEntry(CFirmwareCatalog& catalog, std::vector<std::unique_ptr<FirmwareEntry>>& owned,
                                     int cls, int platform, int type, const char* version, int processor = 0,
                                     int bytes = 256)
{
    auto e = std::make_unique<FirmwareEntry>();
    e->m_nClass = cls;
    e->m_nPlatform = platform;
    e->m_nType = type;
    e->m_nProcessor = static_cast<uint8_t>(processor);
    e->m_localization.first = 1;
    e->m_localization.second = 1;
    e->m_version = std::string(version);
    // The name comes from the count of owned entries, so the files are fw0.bin, fw1.bin and so on,
    // one per entry.
    const std::string name = "fw" + std::to_string(owned.size()) + ".bin";
    e->m_strUrl = "http://firmware.test/upload/firmware/" + name;
    const std::string folder = CFirmwareCache::Folder();
    ::mkdir(folder.c_str(), 0755);
    std::string content(static_cast<size_t>(bytes), '\0');
    // Byte i is (i * 11 + processor) & 0xFF. With processor 1 the image starts 1, 12, 23, so
    // entries that differ in processor have different content.
    for (int i = 0; i < bytes; ++i) content[static_cast<size_t>(i)] = static_cast<char>((i * 11 + processor) & 0xFF);
    WriteFile(folder + name, content);
    // The hash is taken from the file just written, so the entry counts as a verified copy of that
    // file.
    e->m_strHash = CFileHash().GetHashString(folder + name);
    e->m_nSize = bytes;
    // The catalogue holds a raw pointer, while `owned` keeps the entry alive. The returned back()
    // is e.get().
    catalog.m_entries.push_back(e.get());
    owned.push_back(std::move(e));
    return catalog.m_entries.back();
}

// The bytes of an entry's cached image.
inline std::vector<uint8_t> CachedBytes(const FirmwareEntry* e)
{
    // Reads the file the cache names for the entry's URL, not the name AddCachedEntry chose.
    const std::string s = ReadFile(CFirmwareCache::Folder() + CFirmwareCache::CacheFileName(e->m_strUrl));
    return std::vector<uint8_t>(s.begin(), s.end());
}

// The fixture, on a recording window port of the given kind.
template <class Window>
class RunTestOf : public testing::Test {
public:
    void SetUp() override
    {
        // Every test starts running, with erase and activation on and location source 1. Tests
        // that need another source call SetLocationSource again.
        CPage::s_hOffGGS.Set();
        registry.m_nSource = DeviceSource::Structure;
        SetLocationSource(1);
        state.m_bRunning = true;
        state.m_bErasePage = true;
        state.m_bActivate = true;
    }
    void TearDown() override
    {
        // A worker a failed test left running ends at once.
        state.m_bCloseRequested = true;
        run.JoinWorker();
        // Resets the global location source so that the next test does not inherit it.
        SetLocationSource(0);
        CPage::s_hOffGGS.Set();
    }

    template <class Record>
    Record* Keep(Record* d, DeviceSource source)
    {
        // The source is set before the record is inserted, and the record goes both into the lift
        // or hub map by id and into m_devices.
        d->m_nSource = source;
        if constexpr (std::is_same_v<Record, LiftDevice>) registry.m_lifts[d->m_nId] = d;
        else registry.m_hubs[d->m_nId] = d;
        registry.m_devices.Insert(d);
        return d;
    }
    // A lift unit record; with a simulated unit behind it unless `simulated` is false.
    LiftDevice* AddLift(const LiftAddress& a, DeviceSource source = DeviceSource::Structure, bool simulated = true)
    {
        // With `simulated` false nothing answers the record, which the scheduler tests use to keep
        // probes busy.
        if (simulated) net.AddLift(a);
        auto* d = Device::Create<LiftDevice>();
        d->m_info.m_liftAddress = a;
        return Keep(d, source);
    }
    HubDevice* AddHub(const HubAddress& a, DeviceSource source = DeviceSource::Structure, bool simulated = true)
    {
        if (simulated) net.AddHub(a);
        auto* d = Device::Create<HubDevice>();
        d->m_info.m_hubAddress = a;
        return Keep(d, source);
    }
    // The simulated device behind a record (in the order added).
    template <class F>
    void Sim(int liftIndex, F f)
    {
        net.With([&] {
            f(net.Lift(liftIndex));
            return 0;
        });
    }
    template <class F>
    void SimHub(int hubIndex, F f)
    {
        net.With([&] {
            f(net.Hub(hubIndex));
            return 0;
        });
    }

    FirmwareEntry* AddEntry(int cls, int platform, int type, const char* version, int processor = 0, int bytes = 256)
    {
        return AddCachedEntry(catalog, m_entries, cls, platform, type, version, processor, bytes);
    }

    // One pass of the steps in the worker's order, then the fetch of the images it found
    // missing; whether anything was started.
    bool Pass()
    {
        // Every step runs on each pass, because |= evaluates its right side even after an earlier
        // step started something. The result of EvaluatePages is not counted.
        bool started = run.PumpInit();
        started |= run.PumpPageInit();
        run.EvaluatePages();
        started |= run.PumpErase();
        started |= run.PumpLoad();
        started |= run.PumpActivation();
        started |= run.PumpReinit();
        started |= run.FetchNoted();
        return started;
    }
    // Passes until the predicate holds; false after the limit.
    template <class Pred>
    bool PassUntil(Pred pred, int limitMs = 30000)
    {
        // At least one pass always runs. The deadline is checked only after the predicate, so a
        // predicate that holds is reported true even past the limit. Passes are 2 ms apart.
        const uint64_t end = TickMs() + static_cast<uint64_t>(limitMs);
        for (;;) {
            Pass();
            if (pred()) return true;
            if (TickMs() > end) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    bool PassUntilState(Device* d, DeviceState s, int limitMs = 30000)
    {
        return PassUntil([&] { return d->m_nState.load() == s; }, limitMs);
    }
    // The device's loader page goes idle (its command ended).
    static bool PageIdle(UpdatableDevice* d, int page)
    {
        // Any record that is not a lift is taken as a hub, and the device must already have a
        // loader. A page counts as idle when its thread id is 0.
        if (auto* l = dynamic_cast<LiftDevice*>(d)) return l->m_pLoader.load()->m_pages[page].m_dwThreadId == 0;
        return static_cast<HubDevice*>(d)->m_pLoader.load()->m_pages[page].m_dwThreadId == 0;
    }
    // Matches whole lines, with time stamps stripped, from the current log files.
    bool EventLogged(const std::string& line) const { return Contains(logs.EventLines(), line); }
    bool ErrorLogged(const std::string& line) const { return Contains(logs.ErrorLines(), line); }

    // Destruction runs in reverse order, so run goes first and logs, boxes and the runtime folder
    // outlive everything that may log or show a box.
    RuntimeDirHere runtimeDir;
    TestLogs logs;
    RecordingMessageBoxes boxes;
    FakeNetwork net;
    CDeviceRegistry registry;
    RunState state;
    Window window{state};
    // The counter and throw settings start at their defaults for every test.
    FakeNetLoaders loaders{registry, net, FastTiming()};
    CFirmwareCatalog catalog{nullptr};
    std::vector<std::unique_ptr<FirmwareEntry>> m_entries;
    CUpdateRun run{registry, state, window, loaders, catalog};
};

using RunTest = RunTestOf<RecordingRunWindow>;
