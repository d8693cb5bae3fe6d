// The device registry's start-up load: the console file beside the program's folder, the
// dispatch server's geography and the network manager's structure served by zelt-sim on the
// test's private bus, and the records made from them.
#include "ConfigXml.h"
#include "ConsoleFile.h"
#include "DeviceRegistry.h"
#include "HubDevice.h"
#include "LiftB.h"
#include "LiftDevice.h"
#include "QelvoPult.h"
#include "Root.h"
#include "RegistryNetwork.h"
#include "SimHarness.h"
#include "Slot.h"
#include "TestServices.h"
#include "XmlMemoryCount.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <filesystem>
#include <future>
#include <system_error>

namespace fs = std::filesystem;

namespace {
const std::string kCount = "Загружено узловых устройство из сетевой структуры ";
std::string CountLine(int hubs, int console, int server)
{
    return kCount + std::to_string(hubs) + ", загружено устройств из стуктуры Halvex " + std::to_string(console) +
           ", загружено устройство из структуры Dravel " + std::to_string(server) + ".";
}
const std::string kServerFailed = "Загрузка географической структуры из сервера ZeltDisp не удалась.";
const std::string kNetFailed = "Загрузка структуры сети \"Зурь\" не удалась.";

// The program's current folder "<name>/run"; its console file is "<name>/Halvex/Halvex.Xml",
// inside the test's own folder.
class RunFolder {
public:
    explicit RunFolder(const std::string& name) : m_home(fs::current_path())
    {
        fs::create_directories(name + "/run");
        fs::current_path(name + "/run");
    }
    ~RunFolder() { fs::current_path(m_home); }
    static std::string ConsolePath() { return fs::current_path().string() + "/../Halvex/Halvex.Xml"; }
    static void WriteConsole(const std::string& text)
    {
        fs::create_directories("../Halvex");
        WriteFile("../Halvex/Halvex.Xml", text);
    }

private:
    fs::path m_home;
};

// What one Init made: the registry, both logs and the records in a compact form.
struct Loaded {
    std::unique_ptr<CDeviceRegistry> r = std::make_unique<CDeviceRegistry>();
    std::vector<std::string> events, errors;
    int32_t counted = 0;

    // "subnet:node:slot" of every node device, in id order; each stands for its own slot.
    std::vector<std::string> Hubs() const
    {
        std::vector<std::string> out;
        for (const auto& [id, d] : r->m_hubs) {
            const auto* hub = static_cast<const HubDevice*>(d);
            EXPECT_EQ(hub->m_nSource, DeviceSource::Structure);
            EXPECT_EQ(hub->m_nKind, DeviceKind::Frm);
            EXPECT_EQ(hub->m_pNode->m_nNumber, hub->m_info.m_hubAddress.Slot);
            out.push_back(hub->m_info.m_hubAddress.ToString());
        }
        return out;
    }
    // "source address direct-number name" of every lift unit, in id order.
    std::vector<std::string> Lifts() const
    {
        std::vector<std::string> out;
        for (const auto& [id, d] : r->m_lifts) {
            const auto* lift = static_cast<const LiftDevice*>(d);
            out.push_back(std::to_string(static_cast<int>(lift->m_nSource)) + " " +
                          lift->m_info.m_liftAddress.ToString() + " " + std::to_string(lift->m_info.m_nDirectNumber) +
                          " " + lift->m_pNode->m_strName);
        }
        return out;
    }
};

// Init in a fresh run folder; the console file is written first when `console` is not empty.
Loaded InitIn(const std::string& folder, const std::string& console = {},
              const CDeviceRegistry::HelperStart& start = {})
{
    RunFolder run(folder);
    if (!console.empty()) RunFolder::WriteConsole(console);
    Loaded l;
    l.r->m_startHelper = start;
    TestLogs logs;
    RecordingMessageBoxes boxes;
    l.r->Init();
    l.events = logs.EventLines();
    l.errors = logs.ErrorLines();
    l.counted = logs.errors.load();
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>());
    return l;
}

std::string ConsoleOf(const std::string& scenario)
{
    Scenario s;
    std::string error;
    EXPECT_TRUE(Scenario::Parse(scenario, s, error)) << error;
    return ConsoleFileText(s);
}

class RegistrySources : public testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(sim.Error(), ""); }
    void Serve(const std::string& extra) { ASSERT_EQ(sim.Load(kRegistryNetwork + extra), ""); }
    zelt::SimProcess sim{kRegistryNetwork};
};

TEST_F(RegistrySources, AllThreeSourcesGiveOneRecordPerSlotAndPerLiftOfEachSource)
{
    const Loaded l = InitIn("all", ConsoleOf(kRegistryNetwork));
    const std::string path = fs::current_path().string() + "/all/run/../Halvex/Halvex.Xml";
    EXPECT_EQ(l.events, (std::vector<std::string>{"Файл \"" + path + "\" найден", path + " загружен", CountLine(3, 3, 3)}));
    EXPECT_TRUE(l.errors.empty());
    EXPECT_EQ(l.counted, 0);
    EXPECT_TRUE(l.r->m_bConsoleLoaded && l.r->m_bServerLoaded && l.r->m_bNetLoaded);
    ASSERT_TRUE(l.r->m_pConsoleRoot && l.r->m_pServerRoot && l.r->m_pNetStruct);
    EXPECT_NE(l.r->m_pConsoleRoot, l.r->m_pServerRoot);

    // Every slot of the structure, with or without a node device answering in it.
    EXPECT_EQ(l.Hubs(), (std::vector<std::string>{"1:3:2", "1:3:4", "2:5:1"}));
    // The console's lifts (its windows-1251 names read back), then the server's: the same
    // lift twice, one record per source; a direct number replaces the address.
    const int32_t direct = 12 + LiftAddress::kDirectSubNetBase;
    EXPECT_EQ(l.Lifts(), (std::vector<std::string>{
                             "1 1:3:2:5 0 Лифт 5", "1 1:3:2:6 0 Лифт 6", "1 " + std::to_string(direct) + ":0:7:1 12 Прямой 12",
                             "2 1:3:2:5 0 Лифт 5", "2 1:3:2:6 0 Лифт 6", "2 " + std::to_string(direct) + ":0:7:1 12 Прямой 12"}));
    // Node devices first, then the console's lift units, then the server's.
    EXPECT_LT(l.r->m_hubs.rbegin()->first, l.r->m_lifts.begin()->first);
    for (const auto& [id, d] : l.r->m_lifts) {
        const auto* lift = static_cast<const LiftDevice*>(d);
        const CRoot* root = lift->m_nSource == DeviceSource::Structure ? l.r->m_pConsoleRoot : l.r->m_pServerRoot;
        EXPECT_EQ(GetRoot(lift->m_pNode), root) << lift->m_pNode->m_strName;
    }
    EXPECT_EQ(l.r->m_nSource, DeviceSource::Undefined);
    EXPECT_EQ(l.r->m_hDevicesLock.Owner(), 0);
    EXPECT_EQ(l.r->m_devices.Size(), 0u);  // filled by the window's set-up
}

// The three documents are gone once Init has read them, the console file's too, though its
// users and its geography are read from one parse; the trees the records point into remain.
// When no helper thread can be started, the servers are fetched on this thread in their turn:
// every source still loads, as with the helpers.
TEST_F(RegistrySources, ServersAreFetchedHereWhenNoHelperThreadStarts)
{
    const std::string console = ConsoleOf(kRegistryNetwork);
    const Loaded helped = InitIn("helped", console);
    int starts = 0;
    const Loaded alone = InitIn("alone", console, [&](std::function<std::string()>) -> std::future<std::string> {
        ++starts;
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    });
    EXPECT_EQ(starts, 2);
    EXPECT_TRUE(alone.r->m_bConsoleLoaded && alone.r->m_bServerLoaded && alone.r->m_bNetLoaded);
    ASSERT_FALSE(alone.events.empty());
    EXPECT_EQ(alone.events.back(), CountLine(3, 3, 3));
    EXPECT_EQ(alone.Hubs(), helped.Hubs());
    EXPECT_EQ(alone.Lifts(), helped.Lifts());
    EXPECT_TRUE(alone.errors.empty());
    EXPECT_EQ(alone.counted, 0);
}

TEST_F(RegistrySources, InitKeepsNoParsedDocument)
{
    XmlMemoryCount xml;
    const size_t empty = xml.EmptyDocument();
    const Loaded l = InitIn("released", ConsoleOf(kRegistryNetwork));
    ASSERT_TRUE(l.r->m_bConsoleLoaded && l.r->m_bServerLoaded && l.r->m_bNetLoaded);
    // What is left: each root's empty document for a later load.
    EXPECT_LE(xml.Held(), 3 * empty);
    const std::vector<std::string> lifts = l.Lifts();
    ASSERT_EQ(lifts.size(), 6u);
    EXPECT_EQ(lifts.front(), "1 1:3:2:5 0 Лифт 5");
    EXPECT_EQ(lifts.back(), "2 " + std::to_string(12 + LiftAddress::kDirectSubNetBase) + ":0:7:1 12 Прямой 12");
    EXPECT_EQ(l.Hubs().size(), 3u);
}

// FindLift answers from a lookup made by Init: every record of each source by its address, the
// direct-number rule applied, nothing for an address or source it does not hold; a record added
// by hand afterwards is still found, and a second Init's lookup holds its own records.
TEST_F(RegistrySources, FindLiftFindsEveryRecordInitMadeAndOnesAddedLater)
{
    Loaded l = InitIn("find", ConsoleOf(kRegistryNetwork));
    CDeviceRegistry& r = *l.r;
    ASSERT_EQ(r.m_lifts.size(), 6u);
    for (const auto& [id, d] : r.m_lifts) {
        auto* lift = static_cast<LiftDevice*>(d);
        const LiftAddress& a = lift->m_info.m_liftAddress;
        EXPECT_EQ(r.FindLift(a.SubNet, a.UM, a.Slot, a.Addr, lift->m_nSource, 0), lift) << a.ToString();
    }
    LiftDevice* direct = r.FindLift(1, 3, 4, 7, DeviceSource::DispatchServer, 12);
    ASSERT_NE(direct, nullptr);
    EXPECT_EQ(direct->m_pNode->m_strName, "Прямой 12");
    EXPECT_EQ(r.FindLift(1, 3, 2, 7, DeviceSource::Structure, 0), nullptr);
    EXPECT_EQ(r.FindLift(1, 3, 2, 5, DeviceSource::Undefined, 0), nullptr);

    auto* added = Device::Create<LiftDevice>();
    added->m_info.m_liftAddress = LiftAddress(2, 5, 1, 9);
    added->m_nSource = DeviceSource::Structure;
    r.m_lifts[added->m_nId] = added;
    EXPECT_EQ(r.FindLift(2, 5, 1, 9, DeviceSource::Structure, 0), added);
    EXPECT_NE(r.FindLift(1, 3, 2, 5, DeviceSource::Structure, 0), nullptr);

    Loaded again = InitIn("find-again", ConsoleOf(kRegistryNetwork));
    LiftDevice* found = again.r->FindLift(1, 3, 2, 6, DeviceSource::Structure, 0);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(again.r->m_lifts.count(found->m_nId), 1u);
}

// Console lifts are all kept, a repeated address too: FindLift gives the first of them by id.
TEST_F(RegistrySources, FindLiftGivesTheFirstConsoleLiftOfARepeatedAddress)
{
    std::string houses;
    for (int i = 0; i < 60; ++i)
        houses += "<LIFT Name=\"Л" + std::to_string(i) + "\" SubNet=\"1\" UM=\"3\" Slot=\"2\" Addr=\"" +
                  std::to_string(5 + i % 3) + "\"/>";
    const Loaded l = InitIn("repeated", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PULT><DISP Name=\"Р\"><STREET Name=\"С\">"
                                        "<HOME Name=\"Д\">" + houses + "</HOME></STREET></DISP></PULT>");
    for (int addr = 5; addr < 8; ++addr) {
        LiftDevice* found = l.r->FindLift(1, 3, 2, addr, DeviceSource::Structure, 0);
        ASSERT_NE(found, nullptr) << addr;
        EXPECT_EQ(found->m_pNode->m_strName, "Л" + std::to_string(addr - 5)) << addr;
    }
}

TEST_F(RegistrySources, EachSourceLoadsAloneAndTheOthersSayWhyNot)
{
    struct Case {
        const char* name;
        bool console;
        const char* servers;
        bool consoleLoaded, serverLoaded, netLoaded;
        int hubs, consoleLifts, serverLifts;
    } cases[] = {
        {"console", true, "server disp off\nserver mng off\n", true, false, false, 0, 3, 0},
        {"server", false, "server mng off\n", false, true, false, 0, 0, 3},
        {"structure", false, "server disp off\n", false, false, true, 3, 0, 0},
        {"nothing", false, "server disp off\nserver mng off\n", false, false, false, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Serve(c.servers);
        const Loaded l = InitIn(c.name, c.console ? ConsoleOf(kRegistryNetwork) : std::string());
        const std::string path = fs::current_path().string() + "/" + c.name + "/run/../Halvex/Halvex.Xml";
        std::vector<std::string> expected;
        if (c.console) {
            expected = {"Файл \"" + path + "\" найден", path + " загружен"};
        } else {
            expected = {"Файла \"" + path + "\" не существует"};
        }
        if (!c.serverLoaded) expected.push_back(kServerFailed);
        if (!c.netLoaded) expected.push_back(kNetFailed + "CoCreate(CLSID_ZeltMng)");
        expected.push_back(CountLine(c.hubs, c.consoleLifts, c.serverLifts));
        EXPECT_EQ(l.events, expected);
        EXPECT_TRUE(l.errors.empty());
        EXPECT_EQ(l.r->m_bConsoleLoaded, c.consoleLoaded);
        EXPECT_EQ(l.r->m_bServerLoaded, c.serverLoaded);
        EXPECT_EQ(l.r->m_bNetLoaded, c.netLoaded);
        EXPECT_EQ(l.r->m_pConsoleRoot != nullptr, c.consoleLoaded);
        EXPECT_EQ(l.r->m_pServerRoot != nullptr, c.serverLoaded);
        // The structure's document exists whether or not it loaded; empty when it did not.
        ASSERT_NE(l.r->m_pNetStruct, nullptr);
        EXPECT_EQ(l.r->m_pNetStruct->m_PultTab.Count(), c.netLoaded ? 2u : 0u);
        EXPECT_EQ(l.Hubs().size(), size_t(c.hubs));
        EXPECT_EQ(l.r->m_lifts.size(), size_t(c.consoleLifts + c.serverLifts));
        EXPECT_EQ(l.r->GetLiftsInSlot(1, 3, 2, DeviceSource::Structure).size(), c.consoleLoaded ? 2u : 0u);
        EXPECT_EQ(l.r->GetLiftsInSlot(1, 3, 2, DeviceSource::DispatchServer).size(), c.serverLoaded ? 2u : 0u);
    }
}

TEST_F(RegistrySources, ServerDocumentFaultsFailOnlyTheirSource)
{
    struct Case {
        const char* name;
        const char* servers;
        std::string line;  // between the console's lines and the count line; empty for none
        bool serverLoaded, netLoaded;
        int hubs, serverLifts;
    } cases[] = {
        {"disp-broken", "server disp broken\n", "Zelt Disp Ошибка loadXML", false, true, 3, 0},
        {"disp-empty", "server disp empty\n", "Zelt Disp Ошибка loadXML", false, true, 3, 0},
        {"disp-error", "server disp error\n", kServerFailed, false, true, 3, 0},
        // A document without its root element loads nothing and is no failure.
        {"disp-no-root", "server disp no-root\n", "", true, true, 3, 0},
        {"mng-broken", "server mng broken\n", kNetFailed + "m_XMLDOM->loadXML", true, false, 0, 3},
        {"mng-empty", "server mng empty\n", kNetFailed + "m_XMLDOM->loadXML", true, false, 0, 3},
        {"mng-error", "server mng error\n", kNetFailed + "m_pIZeltMng->GetConfig", true, false, 0, 3},
        {"mng-no-root", "server mng no-root\n", "", true, true, 0, 3},
        // No answer at all: the call's time-out ends the wait.
        {"mng-stall", "server mng stall\n", kNetFailed + "m_pIZeltMng->GetConfig", true, false, 0, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Serve(c.servers);
        const Loaded l = InitIn(c.name, ConsoleOf(kRegistryNetwork));
        ASSERT_GE(l.events.size(), 3u);
        std::vector<std::string> expected(l.events.begin(), l.events.begin() + 2);
        if (!c.line.empty()) expected.push_back(c.line);
        expected.push_back(CountLine(c.hubs, 3, c.serverLifts));
        EXPECT_EQ(l.events, expected);
        EXPECT_EQ(l.r->m_bConsoleLoaded, true);
        EXPECT_EQ(l.r->m_bServerLoaded, c.serverLoaded);
        EXPECT_EQ(l.r->m_bNetLoaded, c.netLoaded);
        EXPECT_EQ(l.r->m_pServerRoot != nullptr, c.serverLoaded);
        ASSERT_NE(l.r->m_pNetStruct, nullptr);
        EXPECT_EQ(l.Hubs().size(), size_t(c.hubs));
        EXPECT_EQ(l.r->m_lifts.size(), size_t(3 + c.serverLifts));
        EXPECT_EQ(l.counted, 0);
    }
}

TEST_F(RegistrySources, ConsoleFileFaultsFailOnlyTheConsole)
{
    struct Case {
        const char* name;
        std::string text;  // empty: a folder named like the file
        std::string line;  // after the "found" line; empty: the file loads
        bool loaded;
    } cases[] = {
        {"folder", "", "", false},
        {"broken", "<?xml version=\"1.0\"?>\n<PULT><DISP Name=\"x\">", "Halvex Ошибка m_XMLDOM->load", false},
        {"not-a-number", "<PULT><DISP><STREET><HOME><LIFT SubNet=\"x\"/></HOME></STREET></DISP></PULT>",
         "Halvex Ошибка при чтении параметра SubNet элемента LIFT", false},
        // The users document and a geography without PULT: both load nothing, and that is no failure.
        {"no-root", "<?xml version=\"1.0\"?>\n<Protect/>\n", "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Loaded l;
        {
            RunFolder run(c.name);
            const std::string path = RunFolder::ConsolePath();
            if (c.text.empty()) fs::create_directories(path);
            else RunFolder::WriteConsole(c.text);
            TestLogs logs;
            l.r->Init();
            l.events = logs.EventLines();
            ASSERT_FALSE(l.events.empty());
            if (c.text.empty()) {
                EXPECT_EQ(l.events[0], "Файла \"" + path + "\" не существует");
            } else {
                EXPECT_EQ(l.events[0], "Файл \"" + path + "\" найден");
                EXPECT_EQ(l.events[1], c.line.empty() ? path + " загружен" : c.line);
            }
        }
        EXPECT_EQ(l.r->m_bConsoleLoaded, c.loaded);
        EXPECT_EQ(l.r->m_pConsoleRoot != nullptr, c.loaded);
        EXPECT_TRUE(l.r->m_bServerLoaded && l.r->m_bNetLoaded);
        EXPECT_EQ(l.events.back(), CountLine(3, 0, 3));
    }
}

TEST_F(RegistrySources, PartlyLoadedStructureKeepsItsFirstSubnet)
{
    ASSERT_EQ(sim.Load(kRegistryNetwork), "");
    ASSERT_EQ(sim.ServeDocument("mng",
                                "<Disp><Pult Number=\"1\"><Um Number=\"3\"><Slot Number=\"2\"/><Slot Number=\"4\"/></Um>"
                                "</Pult><Pult Number=\"1\"><Um Number=\"9\"><Slot Number=\"1\"/></Um></Pult></Disp>"),
              "");
    const Loaded l = InitIn("partly");
    ASSERT_GE(l.events.size(), 2u);
    EXPECT_EQ(l.events[l.events.size() - 2], kNetFailed + "Subnet 1 already exist in structure");
    EXPECT_EQ(l.events.back(), CountLine(2, 0, 3));
    EXPECT_FALSE(l.r->m_bNetLoaded);
    EXPECT_EQ(l.Hubs(), (std::vector<std::string>{"1:3:2", "1:3:4"}));
}

TEST_F(RegistrySources, ServerDuplicatesAreDroppedGroupsAreNotWalked)
{
    const int32_t direct = 12 + LiftAddress::kDirectSubNetBase;
    // A place with groups only; one lift in another place.
    const std::string console =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<PULT><DISP Name=\"Группы\"><GROUP Name=\"Г1\"><GROUP Name=\"Г2\"/></GROUP></DISP>"
        "<DISP Name=\"Район\"><STREET Name=\"Мира\"><HOME Name=\"1\">"
        "<LIFT Name=\"К\" SubNet=\"1\" UM=\"3\" Slot=\"2\" Addr=\"5\"/></HOME></STREET></DISP></PULT>";
    // The console's lift once more, then twice in another house; a direct number 12, then
    // the address it stands for written out.
    const std::string server =
        "<PULT><DISP Name=\"Все\"><STREET Name=\"Мира\">"
        "<HOME Name=\"1\"><LIFT Name=\"С1\" SubNet=\"1\" UM=\"3\" Slot=\"2\" Addr=\"5\"/>"
        "<LIFT Name=\"П\" SubNet=\"3\" UM=\"1\" Slot=\"1\" Addr=\"1\" IDPro=\"12\"/></HOME>"
        "<HOME Name=\"2\"><LIFT Name=\"С2\" SubNet=\"1\" UM=\"3\" Slot=\"2\" Addr=\"5\"/>"
        "<LIFT Name=\"П2\" SubNet=\"" + std::to_string(direct) + "\" UM=\"0\" Slot=\"7\" Addr=\"1\"/></HOME>"
        "</STREET></DISP><DISP Name=\"Пусто\"><GROUP Name=\"Г\"/></DISP></PULT>";
    ASSERT_EQ(sim.ServeDocument("disp", server), "");
    const Loaded l = InitIn("dups", console);
    EXPECT_EQ(l.events.back(), CountLine(3, 1, 2));
    EXPECT_EQ(l.Lifts(), (std::vector<std::string>{"1 1:3:2:5 0 К", "2 1:3:2:5 0 С1",
                                                   "2 " + std::to_string(direct) + ":0:7:1 12 П"}));
}

TEST_F(RegistrySources, AddressesOutsideTheWireRangesGetNoRecord)
{
    // Lift name, SubNet, UM, Slot, Addr, IDPro; kept or refused.
    struct Lift {
        const char* name;
        int32_t subNet, um, slot, addr, idPro;
        bool kept;
    } lifts[] = {
        {"node 256", 1, 256, 2, 5, 0, false},  {"node -1", 1, -1, 2, 5, 0, false},
        {"slot 16", 1, 3, 16, 5, 0, false},    {"slot -1", 1, 3, -1, 5, 0, false},
        {"addr 128", 1, 3, 2, 128, 0, false},  {"addr -1", 1, 3, 2, -1, 0, false},
        {"highest", 1, 255, 15, 127, 0, true}, {"lowest", 1, 0, 0, 0, 0, true},
        // The console's default subnet stays; a direct number replaces whatever was written.
        {"subnet -1", -1, 3, 2, 5, 0, true},   {"direct", 1, 999, 99, 999, 5, true},
        {"direct too big", 1, 3, 2, 5, INT32_MAX, false},
    };
    std::string houses;
    for (const Lift& x : lifts)
        houses += "<LIFT Name=\"" + std::string(x.name) + "\" SubNet=\"" + std::to_string(x.subNet) + "\" UM=\"" +
                  std::to_string(x.um) + "\" Slot=\"" + std::to_string(x.slot) + "\" Addr=\"" + std::to_string(x.addr) +
                  "\" IDPro=\"" + std::to_string(x.idPro) + "\"/>";
    const std::string console = "<PULT><DISP Name=\"Р\"><STREET Name=\"У\"><HOME Name=\"Д\">" + houses +
                                "</HOME></STREET></DISP></PULT>";
    ASSERT_EQ(sim.ServeDocument("mng",
                                "<Disp><Pult Number=\"1\"><Um Number=\"256\"><Slot Number=\"2\"/></Um>"
                                "<Um Number=\"3\"><Slot Number=\"16\"/><Slot Number=\"15\"/></Um>"
                                "<Um Number=\"-1\"><Slot Number=\"0\"/></Um></Pult>"
                                "<Pult Number=\"-1\"><Um Number=\"0\"><Slot Number=\"0\"/></Um></Pult></Disp>"),
              "");
    ASSERT_EQ(sim.ServeDocument("disp", "<PULT/>"), "");
    const Loaded l = InitIn("ranges", console);

    std::vector<std::string> refusals, kept;
    for (const Lift& x : lifts) {
        if (x.kept) {
            kept.push_back(x.name);
            continue;
        }
        const std::string place = "Р, У, Д, " + std::string(x.name);
        refusals.push_back(x.idPro > 0 ? "Лифт \"" + place + "\" с прямым номером " + std::to_string(x.idPro) +
                                             " не создан: номер вне пределов."
                                       : "Лифт \"" + place + "\" с адресом " +
                                             LiftAddress(x.subNet, x.um, x.slot, x.addr).ToString() +
                                             " не создан: узел вне 0-255, слот вне 0-15 или адрес вне 0-127.");
    }
    for (const char* hub : {"1:256:2", "1:3:16", "1:-1:0"})
        refusals.push_back(std::string("Узловое устройство ") + hub +
                           " сетевой структуры не создано: узел вне 0-255 или слот вне 0-15.");
    for (const std::string& line : refusals)
        EXPECT_NE(std::find(l.events.begin(), l.events.end(), line), l.events.end()) << line;
    EXPECT_EQ(l.events.back(), CountLine(2, int(kept.size()), 0));
    EXPECT_EQ(l.Hubs(), (std::vector<std::string>{"1:3:15", "-1:0:0"}));
    std::vector<std::string> names;
    for (const auto& [id, d] : l.r->m_lifts) names.push_back(static_cast<const LiftDevice*>(d)->m_pNode->m_strName);
    EXPECT_EQ(names, kept);
    EXPECT_EQ(l.r->FindLift(1, 0, 7, 1, DeviceSource::Structure, 5)->m_pNode->m_strName, "direct");
    EXPECT_TRUE(l.errors.empty());
}
// Names in the console file cannot break a refusal's line of the event log, nor forge one.
TEST_F(RegistrySources, RefusedLiftsNamesAreEscapedInTheLog)
{
    const std::string forged = "16.12.2026 10:00.00 FORGED";
    const std::string console = "<PULT><DISP Name=\"Р&#13;&#10;" + forged + "\"><STREET Name=\"У\"><HOME Name=\"Д\">"
                                "<LIFT Name=\"A&#10;" + forged + "&#13;\" SubNet=\"1\" UM=\"3\" Slot=\"16\" Addr=\"5\"/>"
                                "<LIFT Name=\"B\\x0A\" SubNet=\"1\" UM=\"3\" Slot=\"2\" Addr=\"5\" IDPro=\"2147483647\"/>"
                                "</HOME></STREET></DISP></PULT>";
    ASSERT_EQ(sim.ServeDocument("disp", "<PULT/>"), "");
    const Loaded l = InitIn("forged", console);
    // Names are read trimmed: the lift name's trailing CR goes, its inner line break stays.
    const std::string place = "Р\\x0D\\x0A" + forged + ", У, Д, ";
    for (const std::string& line :
         {"Лифт \"" + place + "A\\x0A" + forged + "\" с адресом 1:3:16:5 не создан: узел вне 0-255, слот вне 0-15 "
                                                 "или адрес вне 0-127.",
          "Лифт \"" + place + "B\\\\x0A\" с прямым номером 2147483647 не создан: номер вне пределов."})
        EXPECT_NE(std::find(l.events.begin(), l.events.end(), line), l.events.end()) << line;
    for (const std::string& line : l.events) EXPECT_EQ(line.find_first_of("\r\n"), std::string::npos) << line;
    EXPECT_EQ(l.events.back(), CountLine(3, 0, 0));
}
}  // namespace

namespace {
// The server's geography is read off the main thread: its load messages still come as boxes
// on this thread, after the console file's, each in its order.
TEST_F(RegistrySources, LoadMessagesOfBothGeographiesAreShownInTheSourcesOrder)
{
    const std::string twoPlaces = "<PULT><DISP Name=\"Север\"/><DISP Name=\"Север\"/><DISP Name=\"Юг\"/><DISP Name=\"Юг\"/></PULT>";
    ASSERT_EQ(sim.ServeDocument("disp", "<PULT><DISP Name=\"Запад\"/><DISP Name=\"Запад\"/></PULT>"), "");
    RunFolder run("boxes");
    RunFolder::WriteConsole(twoPlaces);
    TestLogs logs;
    RecordingMessageBoxes boxes;
    CDeviceRegistry r;
    r.Init();
    const auto shown = boxes.Boxes();
    std::vector<std::string> texts;
    for (const auto& b : shown) {
        EXPECT_EQ(b.type, unsigned(MB_OK | MB_ICONINFORMATION));
        EXPECT_FALSE(b.posted);
        texts.push_back(b.text);
    }
    EXPECT_EQ(texts, (std::vector<std::string>{"СеверS42009", "ЮгS42009", "ЗападS42009"}));
    EXPECT_TRUE(r.m_bConsoleLoaded && r.m_bServerLoaded);
}
}  // namespace
