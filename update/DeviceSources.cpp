// The registry's three configuration sources and the records made from them.
#include "DeviceRegistry.h"

#include "AppLogs.h"
#include "ComObject.h"
#include "ConfigXml.h"
#include "ComServerTable.h"
#include "ErrorXML.h"
#include "HubDevice.h"
#include "IZeltDsp.h"
#include "IZeltMng.h"
#include "KavrexTabUserDisp.h"
#include "LiftB.h"
#include "LiftDevice.h"
#include "LogText.h"
#include "MessageBoxes.h"
#include "Paths.h"
#include "Pult.h"
#include "QelvoPult.h"
#include "Root.h"
#include "Slot.h"
#include "SocLog.h"
#include "Text.h"
#include "Um.h"
#include "UserDisp.h"
#include "UserDispTab.h"
#include "XmlDocument.h"

#include <climits>
#include <future>
#include <exception>
#include <set>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// What the frame format can carry (8-bit node, 4-bit slot, 7-bit device address).
constexpr int32_t kMaxNode = 255, kMaxSlot = 15, kMaxAddr = 127;
// Messages of the framework's exceptions are cut as its message buffer cut them.
constexpr size_t kMessageChars = 512;

bool NodeAndSlotFit(int32_t um, int32_t slot) { return um >= 0 && um <= kMaxNode && slot >= 0 && slot <= kMaxSlot; }

void Log(const std::string& line) { SocLog().Write(line); }

// The users document of a geography load ends with an empty table holding one empty user.
void AddEmptyUser(CKavrexTabUserDisp& users)
{
    auto table = std::make_unique<CUserDispTab>(&users);
    table->m_vChild.push_back(std::make_unique<CUserDisp>(table.get()));
    users.m_vChild.push_back(std::move(table));
}

// Every lift of the houses of the streets of the places, in document order; groups and
// tables are not walked.
template <class Fn>
void ForEachLift(const CRoot& root, Fn&& fn)
{
    for (const auto& place : root.m_vChild)
        for (const auto& street : place->m_vChild)
            for (const auto& house : street->m_vChild)
                for (const auto& node : house->m_vChild)
                    if (auto* lift = dynamic_cast<CLiftB*>(node.get())) fn(*lift);
}

// "place, street, house, lift" as the geography names them, fit for a log line.
std::string LiftPlace(const CLiftB& lift)
{
    std::string text = lift.m_strName;
    for (const CNodeB* n = lift.m_pParent; n && n->m_pParent; n = n->m_pParent) text = n->m_strName + ", " + text;
    return LogText(text);
}

// The users document and the geography of one file, read once: its first Protect element
// into the users root, then its first PULT element into the geography. The geography holds
// the parse while the users root loads and lets go of it, then lets go of it in turn.
void LoadConsoleFile(const std::string& path, CKavrexTabUserDisp& users, CRoot& root)
{
    root.m_XMLDOM = users.m_XMLDOM;
    users.XMLLoadFile(path);
    ReleaseAfterLoad release(root.m_XMLDOM);
    if (XmlNode pult = FindTopElement(*root.m_XMLDOM, "PULT")) root.XMLLoad(pult);
}

const std::string kServerFailed = "Загрузка географической структуры из сервера ZeltDisp не удалась.";
const std::string kNetFailed = "Загрузка структуры сети \"Зурь\" не удалась.";

// A geography root loaded off the main thread: its load messages wait until ShowMessages
// shows them on the main thread, in their order; afterwards it shows them as CRoot does.
class CDeferredRoot : public CRoot {
public:
    void OnMessage(const std::string& text, int32_t arg) override
    {
        if (m_bDeferring) m_messages.push_back(text);
        else CRoot::OnMessage(text, arg);
    }
    void ShowMessages()
    {
        m_bDeferring = false;
        for (const std::string& text : m_messages) CRoot::OnMessage(text, 0);
        m_messages.clear();
    }

private:
    bool m_bDeferring = true;
    std::vector<std::string> m_messages;
};

// A server object of the dispatch complex with the one interface asked for; a failure is
// thrown as the server's creation error.
template <class Interface>
std::shared_ptr<ComInterface> Create(const char* clsid, const char* iid, const char* what, Interface*& out)
{
    ComObjectResult r = CreateComObject(clsid, iid);
    if (r.hr < 0) throw ErrorXML(what, r.hr);
    out = dynamic_cast<Interface*>(r.pInterface.get());
    if (!out) throw ErrorXML(what, ComResult::kNoInterface);
    return std::move(r.pInterface);
}
}  // namespace

bool CDeviceRegistry::LoadConsoleGeography()
{
    try {
        auto users = std::make_unique<CKavrexTabUserDisp>();
        auto root = std::make_unique<CRoot>();
        users->XMLCreate();
        root->XMLCreate();
        char cwd[PATH_MAX];
        if (!::getcwd(cwd, sizeof cwd)) throw std::runtime_error("getcwd");
        const std::string path = JoinPath(cwd, "../Halvex/Halvex.Xml");
        struct stat st {};
        if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
            Log("Файла \"" + path + "\" не существует");
            return false;
        }
        Log("Файл \"" + path + "\" найден");
        try {
            LoadConsoleFile(path, *users, *root);
        } catch (const ErrorXML& e) {
            Log("Halvex " + e.m_strText);
            return false;
        } catch (const std::exception& e) {
            ShowMessageBox("Halvex " + TruncateChars(e.what(), kMessageChars), MB_OK);
            return false;
        } catch (...) {
            Log("Неизвестное исключение 1");
            return false;
        }
        AddEmptyUser(*users);
        Log(path + " загружен");
        m_consoleRoot = std::move(root);
        m_pConsoleRoot = m_consoleRoot.get();
        return true;
    } catch (...) {
        CountCaught(83);
        return false;
    }
}

struct CDeviceRegistry::ServerLoad {
    std::shared_ptr<ComInterface> object;  // the server's bus client, made on the main thread
    std::unique_ptr<CDeferredRoot> root;    // the dispatch server's geography
    std::string line;                       // the failure line of a load that never started
    std::future<std::string> pending;       // the fetch and parse: empty, or the failure line
    std::function<std::string()> work;      // the same, when no helper could take it

    void Start(const HelperStart& start, std::function<std::string()> fn)
    {
        try {
            pending = start ? start(fn) : std::async(std::launch::async, fn);
        } catch (...) {
            work = std::move(fn);
        }
    }
    // The failure line, or empty once the document has loaded.
    std::string Finish()
    {
        if (pending.valid()) return pending.get();
        if (work) return work();
        return line;
    }
};

void CDeviceRegistry::Init()
{
    m_pConsoleRoot = nullptr;
    m_pServerRoot = nullptr;
    m_pNetStruct = nullptr;
    // The bus clients are made here, on the main thread; the servers' answers are awaited and
    // parsed beside the console file's load, so that their time-outs overlap too.
    ServerLoad server, net;
    StartServerGeography(server);
    StartNetStruct(net);
    m_bConsoleLoaded = LoadConsoleGeography();
    m_bServerLoaded = LoadServerGeography(server);
    m_bNetLoaded = LoadNetStruct(net);
    BuildDeviceList();
    IndexLifts();
    m_nSource = DeviceSource::Undefined;
    m_bStructureInitDone = false;
    m_bServerInitDone = false;
    // Cell tool tips work on every system this runs on: report the first version that has them.
    m_osvi = OsVersionInfo{6, 0};
}

void CDeviceRegistry::StartServerGeography(ServerLoad& load)
{
    try {
        auto root = std::make_unique<CDeferredRoot>();
        root->XMLCreate();
        IZeltDsp* server = nullptr;
        load.object = Create(CLSID_ZeltDisp, IID_IZeltDsp, "CoCreate(CLSID_ZeltDisp)", server);
        load.root = std::move(root);
        load.Start(m_startHelper, [server, root = load.root.get()]() -> std::string {
            std::string text;
            if (server->GetGeography(&text) < 0) return kServerFailed;
            try {
                root->XMLLoadString(text);
            } catch (const ErrorXML& e) {
                return "Zelt Disp " + e.m_strText;
            } catch (const std::exception& e) {
                return "Zelt Disp " + TruncateChars(e.what(), kMessageChars);
            } catch (...) {
                return "Неизвестное исключение 2";
            }
            return {};
        });
    } catch (const ErrorXML&) {
        load.line = kServerFailed;
    }
}

bool CDeviceRegistry::LoadServerGeography(ServerLoad& load)
{
    auto users = std::make_unique<CKavrexTabUserDisp>();
    users->XMLCreate();
    const std::string line = load.Finish();
    load.object.reset();
    if (load.root) load.root->ShowMessages();
    if (!line.empty()) {
        Log(line);
        return false;
    }
    AddEmptyUser(*users);
    m_serverRoot = std::move(load.root);
    m_pServerRoot = m_serverRoot.get();
    return true;
}

void CDeviceRegistry::StartNetStruct(ServerLoad& load)
{
    // Kept also when the load fails: then empty, or with what loaded before the error.
    m_netStruct = std::make_unique<CQelvoPult>();
    m_pNetStruct = m_netStruct.get();
    try {
        m_pNetStruct->XMLCreate();
        IZeltMng* manager = nullptr;
        load.object = Create(CLSID_ZeltMng, IID_IZeltMng, "CoCreate(CLSID_ZeltMng)", manager);
        load.Start(m_startHelper, [manager, net = m_pNetStruct]() -> std::string {
            std::string text;
            try {
                if (const int32_t hr = manager->GetConfig(&text); hr < 0)
                    throw ErrorXML("m_pIZeltMng->GetConfig", hr);
                net->XMLLoadString(text);
            } catch (const ErrorXML& e) {
                return kNetFailed + e.m_strText;
            }
            return {};
        });
    } catch (const ErrorXML& e) {
        load.line = kNetFailed + e.m_strText;
    }
}

bool CDeviceRegistry::LoadNetStruct(ServerLoad& load)
{
    const std::string line = load.Finish();
    load.object.reset();
    if (line.empty()) return true;
    Log(line);
    return false;
}

void CDeviceRegistry::BuildDeviceList()
{
    try {
        const size_t hubsBefore = m_hubs.size();
        if (m_pNetStruct)
            for (const auto& pult : m_pNetStruct->m_PultTab)
                for (const auto& um : pult->m_UmTab)
                    for (const auto& slot : um->m_SlotTab) AddHub(slot.get());
        const size_t hubs = m_hubs.size() - hubsBefore;

        size_t before = m_lifts.size();
        if (m_pConsoleRoot) ForEachLift(*m_pConsoleRoot, [&](CLiftB& lift) { AddLift(&lift, DeviceSource::Structure); });
        const size_t consoleLifts = m_lifts.size() - before;

        // The server's own duplicates are dropped (the address FindLift would find), not those
        // that repeat a console lift. An index of the addresses keeps this linear.
        before = m_lifts.size();
        if (m_pServerRoot) {
            std::set<LiftAddress> taken;
            for (const auto& [id, record] : m_lifts)
                if (record->m_nSource == DeviceSource::DispatchServer)
                    taken.insert(static_cast<const LiftDevice*>(record)->m_info.m_liftAddress);
            ForEachLift(*m_pServerRoot, [&](CLiftB& lift) {
                LiftAddress searched;
                const bool fits = LiftAddress::ApplyDirectNumber(
                    LiftAddress(lift.m_nSubNet, lift.m_nUM, lift.m_nSlot, lift.m_nAddr), lift.m_nIDPro, searched);
                if (fits && taken.count(searched)) return;
                const size_t n = m_lifts.size();
                AddLift(&lift, DeviceSource::DispatchServer);
                if (m_lifts.size() != n) taken.insert(searched);
            });
        }
        const size_t serverLifts = m_lifts.size() - before;

        Log(Format("Загружено узловых устройство из сетевой структуры %d, загружено устройств из стуктуры Halvex %d, "
                   "загружено устройство из структуры Dravel %d.",
                   static_cast<int>(hubs), static_cast<int>(consoleLifts), static_cast<int>(serverLifts)));
    } catch (...) {
        CountCaught(85);
    }
}

void CDeviceRegistry::AddHub(CSlot* slot)
{
    try {
        const CUm* um = slot->m_pUm;
        const CPult* pult = um ? um->m_pPult : nullptr;
        const HubAddress address(pult ? pult->m_nNumber : -1, um ? um->m_nNumber : -1, slot->m_nNumber);
        if (!NodeAndSlotFit(address.UM, address.Slot)) {
            Log("Узловое устройство " + address.ToString() +
                " сетевой структуры не создано: узел вне 0-255 или слот вне 0-15.");
            return;
        }
        auto* hub = Device::Create<HubDevice>();
        hub->m_pNode = slot;
        hub->m_info.m_hubAddress = address;
        hub->m_nSource = DeviceSource::Structure;
        m_hubs[hub->m_nId] = hub;
    } catch (...) {
        CountCaught(155);
    }
}

void CDeviceRegistry::AddLift(CLiftB* lift, DeviceSource source)
{
    try {
        const LiftAddress given(lift->m_nSubNet, lift->m_nUM, lift->m_nSlot, lift->m_nAddr);
        LiftAddress address;
        if (!LiftAddress::ApplyDirectNumber(given, lift->m_nIDPro, address)) {
            Log("Лифт \"" + LiftPlace(*lift) + "\" с прямым номером " + std::to_string(lift->m_nIDPro) +
                " не создан: номер вне пределов.");
            return;
        }
        if (!NodeAndSlotFit(address.UM, address.Slot) || address.Addr < 0 || address.Addr > kMaxAddr) {
            Log("Лифт \"" + LiftPlace(*lift) + "\" с адресом " + address.ToString() +
                " не создан: узел вне 0-255, слот вне 0-15 или адрес вне 0-127.");
            return;
        }
        auto* device = Device::Create<LiftDevice>();
        device->m_pNode = lift;
        device->m_info.m_liftAddress = address;
        device->m_info.m_nDirectNumber = lift->m_nIDPro;
        device->m_nSource = source;
        m_lifts[device->m_nId] = device;
    } catch (...) {
        CountCaught(84);
    }
}
