// The location side of the main window: the source box, the tree's selection and its popup
// menu, and the refills of the update list that they cause.
#include "KavrexDlg.h"

#include "AppLogs.h"
#include "DeviceRegistry.h"
#include "Home.h"
#include "HubDevice.h"
#include "Lift.h"
#include "LiftDevice.h"
#include "MessageBoxes.h"
#include "NetItemData.h"
#include "Pult.h"
#include "Punct.h"
#include "RunState.h"
#include "SocLog.h"
#include "Street.h"
#include "Text.h"
#include "UiBridge.h"

#include <QCheckBox>
#include <QComboBox>
#include <QMenu>
#include <QPointer>
#include <QPushButton>

#include <cstdlib>

namespace {
// Lifts and terminals both count as lift kinds here. OnShowAllDevices uses a narrower test
// instead: Lift alone plus the hub kinds, so it leaves terminals out.
bool IsLiftKind(DeviceKind kind) { return kind == DeviceKind::Lift || kind == DeviceKind::Terminal; }

// Dvn, Frm and Monoblock are the hub kinds that OnShowAllDevices lists next to lifts.
bool IsHubKind(DeviceKind kind)
{
    return kind == DeviceKind::Dvn || kind == DeviceKind::Frm || kind == DeviceKind::Monoblock;
}

// Gives null when the device is not an UpdatableDevice or has no selection yet. The pointer is
// loaded once, so the caller works with one value even if it is replaced meanwhile.
FirmwareSelection* SelectionOf(Device* device)
{
    auto* updatable = dynamic_cast<UpdatableDevice*>(device);
    return updatable ? updatable->m_pSelection.load() : nullptr;
}

// The new program state after a change of the device set (1 start, 3 initialised,
// 5 loading paused, 6 initialisation paused).
int32_t StateForSet(bool initDone, bool initialised, bool allAwait)
{
    // Example: the set finished initialising but one shown device is still Succeeded, so
    // IsSetInitialised is false and the result is 5. If initialisation had not finished and one
    // device had left InitWaiting, the result would be 6.
    if (initDone) return initialised ? 3 : 5;
    return allAwait ? 1 : 6;
}

// Visits the item first and then each child depth first, so the whole subtree is reached.
// CollapseSubtrees uses it to close every descendant and not only the top item.
void ForEachTreeItem(QTreeWidgetItem* item, const std::function<void(QTreeWidgetItem*)>& fn)
{
    fn(item);
    for (int i = 0; i < item->childCount(); ++i) ForEachTreeItem(item->child(i), fn);
}
}  // namespace

// Every call adds one more connection for each signal, so calling it twice would run each handler
// twice.
void CKavrexDlg::ConnectSourceHandlers()
{
    // activated is emitted on every user choice, even when the same entry is chosen again, so
    // reselecting a source reruns the whole switch.
    connect(m_cbSource, &QComboBox::activated, this, [this] { OnCbnSelchangeSource(); });
    // The selection, not the current item: focus alone moves the current item.
    connect(&m_Tree, &QTreeWidget::itemSelectionChanged, this, [this] {
        const QList<QTreeWidgetItem*> selected = m_Tree.selectedItems();
        // When nothing is selected, 0 is passed as the item id.
        OnTvnSelchangedTree(selected.isEmpty() ? 0 : m_Tree.ItemId(selected.first()));
    });
    // Without this policy the tree would not emit customContextMenuRequested. The position it
    // gives is in viewport coordinates, so it is mapped to global coordinates before it reaches
    // the menu.
    m_Tree.setContextMenuPolicy(Qt::CustomContextMenu);
    connect(&m_Tree, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { OnNMRClickTree(m_Tree.viewport()->mapToGlobal(at)); });
}

void CKavrexDlg::OnCbnSelchangeSource()
{
    std::vector<std::string> boxes;  // shown once the state lock is released
    try {
        // Everything from the source switch through the tree rebuild and the list refill runs
        // under the state lock, so no other state change can interleave with it. When any catch
        // below is reached, unique_lock still releases the lock.
        std::unique_lock<std::mutex> stateLock(m_state.m_hStateLock);
        // The item data, not its index, selects the branch. 1 and 2 both use the structure device
        // set, 3 uses the dispatch-server set, and any other value is reported as unexpected.
        const int32_t source = m_cbSource->currentData().toInt();
        SetLocationSource(source);
        // This is the starting value. It changes only when the registry's device set really
        // switches below, so moving between sources 1 and 2 keeps the current state.
        int32_t newState = GetState(false);
        try {
            SocLog().Write(Format(
                "Изменено расположение лифтов. Текущее состояние %s, выбран пункт меню %s, потоков %d, очистка "
                "страницы при необходимости %d, акивация после загрузки %d.",
                GetStateName(newState).c_str(), m_cbSource->currentText().toStdString().c_str(),
                std::atoi(m_cbThreads->currentText().toStdString().c_str()), m_chkErasePage->isChecked() ? 1 : 0,
                m_chkActivate->isChecked() ? 1 : 0));
        } catch (...) {
            // Each step has its own catch and counter, so a failure in logging or layout does not
            // stop the state change that follows.
            CountCaught(165);
        }
        try {
            const bool network = source == 2;
            // The start button is 21 tall with the network source and 39 otherwise, which leaves
            // room for the two checkboxes that only the network source shows.
            m_btnStart->resize(m_btnStart->width(), network ? 21 : 39);
            m_chkLiftUnits->setVisible(network);
            m_chkNodeDevices->setVisible(network);
        } catch (...) {
            CountCaught(166);
        }
        CDeviceRegistry* registry = GetRegistry();
        if (source == 1 || source == 2) {
            try {
                if (registry && registry->m_nSource.load() != DeviceSource::Structure) {
                    // The source is stored before StateForSet is evaluated because
                    // IsSetInitialised and AllAwaitInit read m_nSource to pick which devices they
                    // test.
                    registry->m_nSource = DeviceSource::Structure;
                    newState = StateForSet(registry->m_bStructureInitDone.load(), IsSetInitialised(), AllAwaitInit());
                }
            } catch (...) {
                CountCaught(167);
            }
        } else if (source == 3) {
            try {
                if (registry && registry->m_nSource.load() != DeviceSource::DispatchServer) {
                    registry->m_nSource = DeviceSource::DispatchServer;
                    // The server set's own init-done flag decides the branch. For example, a
                    // finished server set with every shown device Initialised gives 3.
                    newState = StateForSet(registry->m_bServerInitDone.load(), IsSetInitialised(), AllAwaitInit());
                }
            } catch (...) {
                CountCaught(168);
            }
        } else {
            boxes.push_back("Неожиданный выбор географической структуры");
        }
        try {
            ChangeState(newState, false);
        } catch (...) {
            CountCaught(169);
        }
        try {
            // The tree is rebuilt after the state change. The list is then refilled from the state
            // read back through GetState, not from newState.
            m_Tree.Rebuild();
        } catch (...) {
            CountCaught(169);
        }
        try {
            if (!RefillUpdateListFor(GetState(false))) boxes.push_back("Неизвестное состояние при смене стукруры расположения");
        } catch (...) {
            CountCaught(171);
        }
    } catch (...) {
        CountCaught(13);
    }
    // This runs after the lock is released. OnShowAll is posted rather than called, so it runs
    // later from the bridge's queue, and the QPointer skips the call if the dialog was destroyed
    // by then.
    try {
        if (UiBridge* bridge = GetUiBridge()) {
            QPointer<CKavrexDlg> guard(this);
            bridge->Post([guard] {
                if (guard) guard->OnShowAll();
            });
        }
    } catch (...) {
        CountCaught(13);
    }
    // Message boxes are shown last, after the lock is gone and the post is queued, so a modal box
    // cannot hold the state lock.
    for (const std::string& text : boxes) ShowMessageBox(text, MB_OK);
}

void CKavrexDlg::RefillUpdateList()
{
    // Same refill as after a source change, but without taking the state lock, and an unknown
    // state is reported at once.
    if (!RefillUpdateListFor(GetState(false))) ShowMessageBox("Неизвестное состояние при смене стукруры расположения", MB_OK);
}

// The list is always cleared first. State 1 leaves it empty, and any state other than 1, 3, 5 or 6
// returns false. A missing registry still counts as success.
bool CKavrexDlg::RefillUpdateListFor(int32_t state)
{
    m_UpdateList.DeleteAllItems();
    if (state == 1) return true;
    if (state != 3 && state != 5 && state != 6) return false;
    const CDeviceRegistry* registry = GetRegistry();
    if (!registry) return true;
    const DeviceSource set = registry->m_nSource.load();
    for (const auto& [id, device] : registry->m_devices.Snapshot()) {
        // Only lifts and terminals from the registry's current set are kept. Devices of the other
        // set stay out even when they have a selection.
        if (!IsLiftKind(device->m_nKind.load()) || device->m_nSource != set) continue;
        // Each field is read once: the worker may change them meanwhile.
        const DeviceState code = device->m_nState.load();
        FirmwareSelection* selection = SelectionOf(device);
        // Example: a device in InitWaiting is skipped in state 3 or 6 but listed in state 5.
        // Devices without a selection are never listed.
        if (!selection || (state != 5 && code != DeviceState::Initialised)) continue;
        PostUpdateRows(selection, device);
        // Each listed device's tree item also gets the update image.
        PostTreeImage(device->m_hItem.load(), m_Tree.m_nImgUpdate);
        if (state == 5) {
            const bool done = code == DeviceState::NotUpdatable || code == DeviceState::Failed ||
                              code == DeviceState::Succeeded;
            // In state 5, devices that are NotUpdatable, Failed or Succeeded get 0 and all others
            // get 1, so only unfinished devices keep a set check.
            PostUpdateCheck(device, done ? 0 : 1);
        }
    }
    return true;
}

// Entry point for the posted call. It always returns 1.
int CKavrexDlg::OnShowAll()
{
    OnShowAllDevices();
    return 1;
}

void CKavrexDlg::OnShowAllDevices()
{
    // The tree loses its selection, so the list no longer belongs to one branch. Devices are then
    // listed across both sets, filtered only by IsShown and kind.
    m_Tree.clearSelection();
    m_Tree.setCurrentItem(nullptr);
    m_UpdateList.DeleteAllItems();
    const CDeviceRegistry* registry = GetRegistry();
    if (!registry) return;
    for (const auto& [id, device] : registry->m_devices.Snapshot()) {
        if (!IsShown(device)) continue;
        const DeviceKind kind = device->m_nKind.load();
        // Terminals are left out here, although RefillUpdateListFor lists them.
        if (kind != DeviceKind::Lift && !IsHubKind(kind)) continue;
        if (FirmwareSelection* selection = SelectionOf(device)) PostUpdateRows(selection, device);
    }
}

// The handler dispatches on the location source. Sources 1 and 3 carry location data, and their
// lifts are looked up with lift source 1 or 2; source 2 carries network data. The list is cleared
// only for a known node kind, but the start button is refreshed for any node of a handled source.
void CKavrexDlg::OnTvnSelchangedTree(uint64_t item)
{
    try {
        QTreeWidgetItem* node = m_Tree.ItemById(item);
        if (!node) return;
        const int32_t source = GetLocationSource();
        if (source == 1 || source == 3) {
            const TreeItemData* data = m_Tree.LocData(node);
            if (!data) return;
            // Source 1 maps to lift source 1 and source 3 to lift source 2. The value is cast to
            // DeviceSource when FindLift is called.
            const int liftSource = source == 1 ? 1 : 2;
            switch (data->kind) {
            case TreeItemData::District:
                m_UpdateList.DeleteAllItems();
                ShowDistrict(data->place, liftSource);
                break;
            case TreeItemData::Street:
                m_UpdateList.DeleteAllItems();
                ShowStreet(data->street, liftSource);
                break;
            case TreeItemData::House:
                m_UpdateList.DeleteAllItems();
                ShowHouse(data->house, liftSource);
                break;
            default: break;
            }
            UpdateStartButton();
        } else if (source == 2) {
            const NetItemData* data = m_Tree.NetData(node);
            if (!data) return;
            switch (data->kind) {
            case NetItemData::Subnet:
                m_UpdateList.DeleteAllItems();
                ShowSubnet(data->subnet);
                break;
            case NetItemData::Node:
                m_UpdateList.DeleteAllItems();
                ShowNode(*data);
                break;
            case NetItemData::Slot:
                m_UpdateList.DeleteAllItems();
                ShowSlot(*data);
                break;
            default: break;
            }
            UpdateStartButton();
        }
    } catch (...) {
        LogCaught(184);
    }
}

void CKavrexDlg::OnNMRClickTree(const QPoint& globalPos)
{
    // The menu lives on the stack. exec blocks until an action is chosen or the menu is dismissed,
    // and a chosen action's lambda runs before exec returns.
    QMenu menu(this);
    menu.setObjectName(QStringLiteral("treePopup"));
    auto add = [&](int command, const char* text) {
        QAction* action = menu.addAction(QString::fromUtf8(text));
        // The command id is stored both in the action data and in the lambda capture.
        // OnTreeCommand dispatches on the captured copy.
        action->setData(command);
        connect(action, &QAction::triggered, this, [this, command] { OnTreeCommand(command); });
    };
    add(104, "Отобразить все устройства");
    menu.addSeparator();
    add(107, "Свернуть");
    // Labels follow the tree's shape: subnets, node modules and slots for source 2, districts,
    // streets and houses otherwise. The command ids stay the same in both cases.
    if (GetLocationSource() == 2) {
        add(105, "Развернуть подсети");
        add(106, "Развернуть узловые модули");
        add(4, "Развернуть слоты");
    } else {
        add(105, "Развернуть районы");
        add(106, "Развернуть улицы");
        add(4, "Развернуть дома");
    }
    // The menu opens 60 pixels left of and 8 above the click. Near the left edge abs reflects x,
    // so a click at x 20 opens at 40.
    const QPoint at(std::abs(globalPos.x() - 60), globalPos.y() - 8);
    menu.exec(at);
}

void CKavrexDlg::OnTreeCommand(int command)
{
    switch (command) {
    case 104: OnShowAllDevices(); break;
    case 107: OnCollapseAll(); break;
    case 105: OnExpandLevel1(); break;
    case 106: OnExpandLevel2(); break;
    case 4: OnExpandLevel3(); break;
    default: break;
    }
}

void CKavrexDlg::OnCollapseAll()
{
    // Only top-level items are collapsed. Their descendants keep their own expanded flags and
    // reappear open when a parent is expanded again.
    for (uint64_t top : GetChildItems(0))
        if (QTreeWidgetItem* item = m_Tree.ItemById(top)) item->setExpanded(false);
}

// Expands `levels` levels from the top and collapses everything below them.
void CKavrexDlg::ExpandLevels(int levels)
{
    // Painting stays off during the walk, so the many setExpanded calls do not each repaint. The
    // order matters: it is re-enabled only after the collapse.
    m_Tree.setUpdatesEnabled(false);
    std::vector<uint64_t> level = GetChildItems(0);
    for (int depth = 0; depth < levels; ++depth) {
        ExpandItems(level);
        std::vector<uint64_t> next;
        for (uint64_t item : level) {
            const auto children = GetChildItems(item);
            next.insert(next.end(), children.begin(), children.end());
        }
        level = std::move(next);
    }
    // With levels 2, the top items and their children are expanded, and then the grandchildren and
    // everything below them are collapsed.
    CollapseSubtrees(level);
    m_Tree.setUpdatesEnabled(true);
}

void CKavrexDlg::OnExpandLevel1() { ExpandLevels(1); }

void CKavrexDlg::OnExpandLevel2() { ExpandLevels(2); }

void CKavrexDlg::OnExpandLevel3() { ExpandLevels(3); }

void CKavrexDlg::ShowDistrict(CPunct* district, int liftSource)
{
    // Each level of district, street, house and node has its own catch, so one failing branch
    // skips only that part of the district.
    try {
        if (!district) return;
        for (const auto& street : district->m_vChild) {
            try {
                for (const auto& house : street->m_vChild) {
                    try {
                        for (const auto& node : house->m_vChild) {
                            try {
                                auto* lift = dynamic_cast<CLift*>(node.get());
                                // Nodes that are not CLift are skipped. A lift is matched to its
                                // device by subnet, node, slot, address, source and IDPro.
                                if (!lift) continue;
                                LiftDevice* device = nullptr;
                                try {
                                    device = GetRegistry()->FindLift(lift->m_nSubNet, lift->m_nUM, lift->m_nSlot,
                                                                     lift->m_nAddr, DeviceSource(liftSource),
                                                                     lift->m_nIDPro);
                                } catch (...) {
                                    CountCaught(178);
                                }
                                if (!device) continue;
                                try {
                                    if (FirmwareSelection* selection = device->m_pSelection.load())
                                        PostUpdateRows(selection, device);
                                } catch (...) {
                                    CountCaught(179);
                                }
                            } catch (...) {
                                CountCaught(180);
                            }
                        }
                    } catch (...) {
                        CountCaught(181);
                    }
                }
            } catch (...) {
                CountCaught(182);
            }
        }
    } catch (...) {
        LogCaught(183);
    }
}

void CKavrexDlg::PostLiftsOfHouse(CNodeTreeB* house, int liftSource)
{
    // This has no catch of its own. An exception ends the loop and reaches the catch of ShowStreet
    // or ShowHouse, which abandons the rest of the street.
    for (const auto& node : house->m_vChild) {
        auto* lift = dynamic_cast<CLift*>(node.get());
        if (!lift) continue;
        LiftDevice* device = GetRegistry()->FindLift(lift->m_nSubNet, lift->m_nUM, lift->m_nSlot, lift->m_nAddr,
                                                     DeviceSource(liftSource), lift->m_nIDPro);
        if (!device) continue;
        if (FirmwareSelection* selection = device->m_pSelection.load()) PostUpdateRows(selection, device);
    }
}

void CKavrexDlg::ShowStreet(CStreet* street, int liftSource)
{
    try {
        if (!street) return;
        for (const auto& house : street->m_vChild) PostLiftsOfHouse(house.get(), liftSource);
    } catch (...) {
        CountCaught(153);
    }
}

void CKavrexDlg::ShowHouse(CHome* house, int liftSource)
{
    try {
        if (house) PostLiftsOfHouse(house, liftSource);
    } catch (...) {
        CountCaught(154);
    }
}

void CKavrexDlg::PostDevices(const DeviceMap& devices)
{
    for (const auto& [id, device] : devices)
        if (FirmwareSelection* selection = SelectionOf(device)) PostUpdateRows(selection, device);
}

void CKavrexDlg::ShowSubnet(CPult* subnet)
{
    const CDeviceRegistry* registry = GetRegistry();
    if (!subnet || !registry) return;
    // Hubs are added only while the combo shows source 2. Lifts always come from the Structure
    // set.
    if (m_cbSource->currentData().toInt() == 2) PostDevices(registry->GetHubsInSubNet(subnet->m_nNumber));
    PostDevices(registry->GetLiftsInSubNet(subnet->m_nNumber, DeviceSource::Structure));
}

void CKavrexDlg::ShowNode(const NetItemData& item)
{
    const CDeviceRegistry* registry = GetRegistry();
    if (!registry) return;
    if (m_cbSource->currentData().toInt() == 2) PostDevices(registry->GetHubsInUm(item.subnetNumber, item.nodeNumber));
    PostDevices(registry->GetLiftsInUm(item.subnetNumber, item.nodeNumber, DeviceSource::Structure));
}

void CKavrexDlg::ShowSlot(const NetItemData& item)
{
    const CDeviceRegistry* registry = GetRegistry();
    if (!registry) return;
    if (m_cbSource->currentData().toInt() == 2)
        if (HubDevice* hub = registry->FindHub(item.subnetNumber, item.nodeNumber, item.slotNumber))
            if (FirmwareSelection* selection = hub->m_pSelection.load()) PostUpdateRows(selection, hub);
    PostDevices(registry->GetLiftsInSlot(item.subnetNumber, item.nodeNumber, item.slotNumber, DeviceSource::Structure));
}

std::vector<uint64_t> CKavrexDlg::GetChildItems(uint64_t item) const
{
    std::vector<uint64_t> children;
    // Id 0 stands for the root and yields the top-level items. An unknown id yields an empty list.
    if (item == 0) {
        for (int i = 0; i < m_Tree.topLevelItemCount(); ++i) children.push_back(m_Tree.ItemId(m_Tree.topLevelItem(i)));
    } else if (const QTreeWidgetItem* parent = m_Tree.ItemById(item)) {
        for (int i = 0; i < parent->childCount(); ++i) children.push_back(m_Tree.ItemId(parent->child(i)));
    }
    return children;
}

void CKavrexDlg::CollapseSubtrees(const std::vector<uint64_t>& items)
{
    for (uint64_t id : items) {
        QTreeWidgetItem* item = m_Tree.ItemById(id);
        if (!item) continue;
        ForEachTreeItem(item, [](QTreeWidgetItem* i) { i->setExpanded(false); });
    }
}

void CKavrexDlg::ExpandItems(const std::vector<uint64_t>& items)
{
    for (uint64_t id : items)
        if (QTreeWidgetItem* item = m_Tree.ItemById(id)) item->setExpanded(true);
}

// Returns true when every device of the current set is InitWaiting. An empty set, a missing
// registry or a caught exception also give true.
bool CKavrexDlg::AllAwaitInit() const
{
    try {
        const CDeviceRegistry* registry = GetRegistry();
        if (!registry) return true;
        const DeviceSource set = registry->m_nSource.load();
        for (const auto& [id, device] : registry->m_devices.Snapshot())
            if (device->m_nSource == set && device->m_nState.load() != DeviceState::InitWaiting) return false;
    } catch (...) {
        CountCaught(138);
    }
    return true;
}

// Returns false as soon as a shown device of the current set is in any state other than
// Initialised, NotUpdatable or Failed, so Succeeded counts as not settled. An empty set, a missing
// registry or a caught exception give true.
bool CKavrexDlg::IsSetInitialised() const
{
    try {
        const CDeviceRegistry* registry = GetRegistry();
        if (!registry) return true;
        const DeviceSource set = registry->m_nSource.load();
        for (const auto& [id, device] : registry->m_devices.Snapshot()) {
            // Only the devices that take part under the chosen source: node devices never
            // start under the console's geography.
            if (device->m_nSource != set || !IsShown(device)) continue;
            const DeviceState code = device->m_nState.load();
            if (code != DeviceState::Initialised && code != DeviceState::NotUpdatable && code != DeviceState::Failed)
                return false;
        }
    } catch (...) {
        CountCaught(139);
    }
    return true;
}

