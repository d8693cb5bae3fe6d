// The registry's three configuration sources and the records made from them.
#include "DeviceRegistry.h"

#include "AppLogs.h"
#include "ComObject.h"
#include "ComServerTable.h"
#include "ErrorXML.h"
#include "HubDevice.h"
#include "IZeltDsp.h"
#include "IZeltMng.h"
#include "KavrexTabUserDisp.h"
#include "LiftB.h"
#include "LiftDevice.h"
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

#include <climits>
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

// "place, street, house, lift" as the geography names them.
std::string LiftPlace(const CLiftB& lift)
{
    std::string text = lift.m_strName;
    for (const CNodeB* n = lift.m_pParent; n && n->m_pParent; n = n->m_pParent) text = n->m_strName + ", " + text;
    return text;
}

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
            users->XMLLoadFile(path);
            root->XMLLoadFile(path);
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

bool CDeviceRegistry::LoadServerGeography()
{
    try {
        auto users = std::make_unique<CKavrexTabUserDisp>();
        auto root = std::make_unique<CRoot>();
        users->XMLCreate();
        root->XMLCreate();
        IZeltDsp* server = nullptr;
        const auto object = Create(CLSID_ZeltDisp, IID_IZeltDsp, "CoCreate(CLSID_ZeltDisp)", server);
        std::string text;
        if (const int32_t hr = server->GetGeography(&text); hr < 0) throw ErrorXML("m_pIZeltDsp->GetGeography", hr);
        try {
            root->XMLLoadString(text);
        } catch (const ErrorXML& e) {
            Log("Zelt Disp " + e.m_strText);
            return false;
        } catch (const std::exception& e) {
            Log("Zelt Disp " + TruncateChars(e.what(), kMessageChars));
            return false;
        } catch (...) {
            Log("Неизвестное исключение 2");
            return false;
        }
        AddEmptyUser(*users);
        m_serverRoot = std::move(root);
        m_pServerRoot = m_serverRoot.get();
        return true;
    } catch (const ErrorXML&) {
        Log("Загрузка географической структуры из сервера ZeltDisp не удалась.");
        return false;
    }
}

bool CDeviceRegistry::LoadNetStruct()
{
    // Kept also when the load fails: then empty, or with what loaded before the error.
    m_netStruct = std::make_unique<CQelvoPult>();
    m_pNetStruct = m_netStruct.get();
    try {
        m_pNetStruct->XMLCreate();
        IZeltMng* manager = nullptr;
        const auto object = Create(CLSID_ZeltMng, IID_IZeltMng, "CoCreate(CLSID_ZeltMng)", manager);
        std::string text;
        if (const int32_t hr = manager->GetConfig(&text); hr < 0) throw ErrorXML("m_pIZeltMng->GetConfig", hr);
        m_pNetStruct->XMLLoadString(text);
        return true;
    } catch (const ErrorXML& e) {
        Log("Загрузка структуры сети \"Зурь\" не удалась." + e.m_strText);
        return false;
    }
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
