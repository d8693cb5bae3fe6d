/*
 * Fills a QTreeWidget from one of three sources chosen by GetLocationSource: location trees
 * (place, street, house, lift) built from the console or server root, or the network tree (subnet,
 * node, slot, lift unit) built from the network structure. Each item is a StructItem that carries
 * an id, an image index and a typed record pointer. m_items maps ids to items, and m_locItemData
 * and m_netItemData own the records until the next Rebuild. While building, StoreHandle writes
 * item ids into model objects and devices and remembers each pair, so ClearHandles, run by Rebuild
 * and the destructor, resets only the handles that still hold this tree's ids. Init must load the
 * images first; until it does, every image index is -1 and items get an empty icon.
 */
#include "TreeUserStruct.h"

#include "AppLogs.h"
#include "Dev.h"
#include "DeviceRegistry.h"
#include "Home.h"
#include "Lift.h"
#include "LiftDevice.h"
#include "LinkNet.h"
#include "Pult.h"
#include "Punct.h"
#include "QelvoPult.h"
#include "Root.h"
#include "RunState.h"
#include "Slot.h"
#include "Street.h"
#include "Text.h"
#include "Um.h"

#include <QMouseEvent>

#include <algorithm>

namespace {
// An item of this tree keeps its id, image and record in members: as item data each would
// cost an entry of the item's value list, on tens of thousands of items.
class StructItem : public QTreeWidgetItem {
public:
    // Being a distinct item type lets Own tell these items apart from any other QTreeWidgetItem,
    // for which it returns null.
    static constexpr int kType = QTreeWidgetItem::UserType + 1;
    explicit StructItem(const QString& text) : QTreeWidgetItem(QStringList{text}, kType) {}

    uint64_t id = 0;
    int image = -1;
    // The record is stored as an integer beside its kind, so LocData and NetData hand it back only
    // as the kind it was stored as.
    quintptr record = 0;
    int recordKind = 0;
};

StructItem* Own(QTreeWidgetItem* item)
{
    return item && item->type() == StructItem::kType ? static_cast<StructItem*>(item) : nullptr;
}
const StructItem* Own(const QTreeWidgetItem* item)
{
    return item && item->type() == StructItem::kType ? static_cast<const StructItem*>(item) : nullptr;
}

QString Q(const std::string& text) { return QString::fromStdString(text); }

// The slot that the structure names at (node, slot) of the same subnet: the peer of a link.
const CSlot* FindSlot(const CPult& pult, int um, int slot)
{
    // Null when the subnet has no such node or the node has no such slot.
    const CUm* node = pult.m_UmTab.Find(um);
    return node ? node->m_SlotTab.Find(slot) : nullptr;
}

// The node number of the slot's own link peer (LinkUM, LinkSlot), or -1 when the structure
// does not name one that exists.
int PeerNode(const CSlot& slot)
{
    // -1 when the slot has no node, the node has no subnet, or LinkUM is negative.
    if (!slot.m_pUm || !slot.m_pUm->m_pPult || slot.m_nLinkUM < 0) return -1;
    const CSlot* peer = FindSlot(*slot.m_pUm->m_pPult, slot.m_nLinkUM, slot.m_nLinkSlot);
    return peer && peer->m_pUm ? peer->m_pUm->m_nNumber : -1;
}
}  // namespace

// Sorting is off: sibling order comes from NewItem's sorted insertion, or for places, from the
// order of the source.
CTreeUserStruct::CTreeUserStruct(QWidget* parent) : QTreeWidget(parent)
{
    setHeaderHidden(true);
    setColumnCount(1);
    setRootIsDecorated(true);
    setSortingEnabled(false);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setIconSize(QSize(16, 16));
}

void CTreeUserStruct::mousePressEvent(QMouseEvent* event)
{
    // Not the view's to take: the popup that follows the press is all a right click does.
    if (event->button() == Qt::RightButton) return event->ignore();
    QTreeWidget::mousePressEvent(event);
}

void CTreeUserStruct::mouseReleaseEvent(QMouseEvent* event)
{
    // Release and double-click are ignored for the right button as well, so a right click never
    // selects or expands an item; an ignored event goes on to the parent widget.
    if (event->button() == Qt::RightButton) return event->ignore();
    QTreeWidget::mouseReleaseEvent(event);
}

void CTreeUserStruct::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() == Qt::RightButton) return event->ignore();
    QTreeWidget::mouseDoubleClickEvent(event);
}

// Resets the handles, so model objects and devices do not keep ids of items that are being
// deleted.
CTreeUserStruct::~CTreeUserStruct()
{
    ClearHandles();
}

// Returns the icon's position in m_ImageList, so the order of the calls in Init decides the
// numbers. A missing resource or an icon without sizes gives -1, which Image turns into an empty
// icon.
int CTreeUserStruct::AddImage(const char* name)
{
    QIcon icon(QStringLiteral(":/icons/%1.png").arg(QLatin1String(name)));
    if (icon.isNull() || icon.availableSizes().isEmpty()) return -1;
    m_ImageList.push_back(icon);
    return int(m_ImageList.size()) - 1;
}

// Kept at file scope, outside the anonymous namespace, because the macro declares the resource's
// init function where it is used.
static void InitIconResources() { Q_INIT_RESOURCE(icons); }

// Returns at once when images are already loaded, so repeated calls add no duplicates; the
// argument is unused.
void CTreeUserStruct::Init(int)
{
    try {
        if (!m_ImageList.empty()) return;
        InitIconResources();
        m_nImgDistrict = AddImage("district");
        m_nImgStreet = AddImage("street");
        m_nImgHouse = AddImage("house");
        // Lift types 1 to 3 use the first three entries; LiftImage uses entry 3 for any other
        // type.
        m_nImgLift[0] = AddImage("lift1");
        m_nImgLift[1] = AddImage("lift2");
        m_nImgLift[2] = AddImage("lift3");
        m_nImgLift[3] = AddImage("lift");
        m_nImgUpdate = AddImage("update");
        m_nImgSubnet = AddImage("subnet");
        m_nImgSubnetDefault = AddImage("subnet_default");
        // Indexed by 2 for a node without admin plus 1 for the subnet's own node; for example, an
        // own node without admin uses entry 3.
        m_nImgNode[0] = AddImage("node");
        m_nImgNode[1] = AddImage("node_own");
        m_nImgNode[2] = AddImage("node_noadmin");
        m_nImgNode[3] = AddImage("node_noadmin_own");
        m_nImgBusSlot = AddImage("bus_slot");
        m_nImgBusSlotProgram = AddImage("bus_slot_program");
        m_nImgSlotDevice32 = AddImage("slot_device32");
        m_nImgDvnOut = AddImage("dvn_out");
        m_nImgDvnIn = AddImage("dvn_in");
        m_nImgChztOut = AddImage("chzt_out");
        m_nImgChztIn = AddImage("chzt_in");
        m_nImgNetOut = AddImage("net_out");
        m_nImgNetIn = AddImage("net_in");
        m_nImgGsmOut = AddImage("gsm_out");
        m_nImgGsmIn = AddImage("gsm_in");
        m_nImgEthOut = AddImage("eth_out");
        m_nImgEthIn = AddImage("eth_in");
        m_nImgEthOutProgram = AddImage("eth_out_program");
        m_nImgEthInProgram = AddImage("eth_in_program");
        m_nImgPstnOut = AddImage("pstn_out");
        m_nImgPstnIn = AddImage("pstn_in");
        m_nImgRadioOut = AddImage("radio_out");
        m_nImgRadioIn = AddImage("radio_in");
        m_nImgLinkTarget = AddImage("link_target");
        m_nImgUnknownSlot = AddImage("unknown_slot");
    } catch (...) {
        CountCaught(100);
    }
}

const QIcon& CTreeUserStruct::Image(int index) const
{
    static const QIcon none;
    // Any index outside the list, -1 included, gets a reference to one static empty icon that
    // lives for the whole program.
    return index >= 0 && index < int(m_ImageList.size()) ? m_ImageList[size_t(index)] : none;
}

QTreeWidgetItem* CTreeUserStruct::NewDetachedItem(const QString& text, int image)
{
    auto* item = new StructItem(text);
    // Every item is registered in m_items before it is placed, and stays there until Rebuild
    // clears the map.
    const uint64_t id = m_nNextId++;
    item->id = id;
    item->image = image;
    item->setIcon(0, Image(image));
    m_items[id] = item;
    return item;
}

QTreeWidgetItem* CTreeUserStruct::NewItem(QTreeWidgetItem* parent, const QString& text, int image, bool sorted)
{
    QTreeWidgetItem* item = NewDetachedItem(text, image);
    // The binary search relies on siblings added with sorted set to already be in order.
    const int count = parent ? parent->childCount() : topLevelItemCount();
    int at = count;
    if (sorted) {
        // After the last sibling whose text is not greater: equal texts keep insertion order.
        int lo = 0, hi = count;
        while (lo < hi) {
            const int mid = (lo + hi) / 2;
            const QTreeWidgetItem* sibling = parent ? parent->child(mid) : topLevelItem(mid);
            // Example: siblings "a", "b", "b", "c" and the new text "B" compare case-insensitively
            // as greater or equal to the first three, so the new item goes to position 3, after
            // both "b" items.
            if (QString::compare(sibling->text(0), text, Qt::CaseInsensitive) <= 0)
                lo = mid + 1;
            else
                hi = mid;
        }
        at = lo;
    }
    if (parent)
        parent->insertChild(at, item);
    else
        insertTopLevelItem(at, item);
    return item;
}

void CTreeUserStruct::SetRecord(QTreeWidgetItem* item, TreeItemData* record)
{
    // Does nothing for an item that is not a StructItem.
    if (StructItem* own = Own(item)) {
        // Only the address is kept; the record itself stays owned by m_locItemData.
        own->record = reinterpret_cast<quintptr>(record);
        own->recordKind = LocationRecord;
    }
}

void CTreeUserStruct::SetRecord(QTreeWidgetItem* item, NetItemData* record)
{
    if (StructItem* own = Own(item)) {
        own->record = reinterpret_cast<quintptr>(record);
        own->recordKind = NetworkRecord;
    }
}

const TreeItemData* CTreeUserStruct::LocData(const QTreeWidgetItem* item) const
{
    const StructItem* own = Own(item);
    // Null for a foreign item, an item without a record, or a network record; the pointer stays
    // valid until the next Rebuild frees the records.
    if (!own || own->recordKind != LocationRecord) return nullptr;
    return reinterpret_cast<const TreeItemData*>(own->record);
}

const NetItemData* CTreeUserStruct::NetData(const QTreeWidgetItem* item) const
{
    const StructItem* own = Own(item);
    if (!own || own->recordKind != NetworkRecord) return nullptr;
    return reinterpret_cast<const NetItemData*>(own->record);
}

QTreeWidgetItem* CTreeUserStruct::ItemById(uint64_t id) const
{
    const auto it = m_items.find(id);
    return it == m_items.end() ? nullptr : it->second;
}

uint64_t CTreeUserStruct::ItemId(const QTreeWidgetItem* item) const
{
    const StructItem* own = Own(item);
    return own ? own->id : 0;
}

bool CTreeUserStruct::SetItemImage(uint64_t id, int image)
{
    QTreeWidgetItem* item = ItemById(id);
    if (!item) return false;
    // Own cannot be null here, because m_items holds only StructItem objects.
    Own(item)->image = image;
    item->setIcon(0, Image(image));
    return true;
}

int CTreeUserStruct::ItemImage(const QTreeWidgetItem* item) const
{
    const StructItem* own = Own(item);
    return own ? own->image : -1;
}

void CTreeUserStruct::StoreHandle(uint64_t& handle, uint64_t id)
{
    handle = id;
    // Only a pointer to the handle is kept, so the object that holds it must still exist when
    // ClearHandles runs.
    m_nodeHandles.emplace_back(&handle, id);
}

void CTreeUserStruct::StoreHandle(Device* device, uint64_t id)
{
    // A device's m_hItem is atomic: stored now, and later cleared by compare-exchange, so a value
    // written meanwhile by another writer survives.
    device->m_hItem.store(id);
    m_deviceHandles.emplace_back(device, id);
}

void CTreeUserStruct::ClearHandles()
{
    // Only the ids of this tree: a handle changed since by someone else stays.
    for (auto& [handle, id] : m_nodeHandles)
        if (*handle == id) *handle = 0;
    for (auto& [device, id] : m_deviceHandles) {
        uint64_t expected = id;
        device->m_hItem.compare_exchange_strong(expected, 0);
    }
    m_nodeHandles.clear();
    m_deviceHandles.clear();
}

int CTreeUserStruct::LiftImage(const CLiftB* lift) const
{
    const int typ = lift ? lift->m_nTyp : 0;
    // A null lift, or a type outside 1 to 3, gets the generic lift image.
    return m_nImgLift[typ >= 1 && typ <= 3 ? typ - 1 : 3];
}

// Each stage has its own try, so a failure in one still lets the later ones run, above all
// re-enabling updates; the result is always true. Source 1 builds from the console root, 2 from
// the network structure, 3 from the server root; any other value leaves the tree empty.
bool CTreeUserStruct::Rebuild()
{
    try {
        // With updates off, the view does not repaint during the many inserts.
        setUpdatesEnabled(false);
        try {
            // Handles and the id map are cleared before clear() deletes the items they name.
            ClearHandles();
            m_items.clear();
            clear();
        } catch (...) {
            LogCaught(177);
        }
        try {
            // Records are freed only after the items that point at them are gone.
            m_locItemData.clear();
            m_netItemData.clear();
        } catch (...) {
            CountCaught(162);
        }
        CDeviceRegistry* registry = GetRegistry();
        switch (GetLocationSource()) {
        case 1:
            try {
                if (registry) BuildLocationTree(registry->m_pConsoleRoot, DeviceSource::Structure);
            } catch (...) {
                CountCaught(174);
            }
            break;
        case 2:
            try {
                if (registry) BuildNetworkTree(registry->m_pNetStruct, DeviceSource::Structure);
            } catch (...) {
                CountCaught(175);
            }
            break;
        case 3:
            try {
                if (registry) BuildLocationTree(registry->m_pServerRoot, DeviceSource::DispatchServer);
            } catch (...) {
                CountCaught(176);
            }
            break;
        default: break;
        }
        try {
            expandAll();
            // After a build, no item is current or selected, and every branch is expanded.
            setCurrentItem(nullptr);
            clearSelection();
        } catch (...) {
            CountCaught(163);
        }
        try {
            setUpdatesEnabled(true);
        } catch (...) {
            CountCaught(164);
        }
    } catch (...) {
        CountCaught(173);
        // Turns updates back on even when the failure came before the inner re-enable.
        setUpdatesEnabled(true);
    }
    return true;
}

void CTreeUserStruct::BuildLocationTree(CRoot* root, DeviceSource liftSource)
{
    // A null root does nothing; at each level, a child of the wrong class is skipped by the
    // dynamic_cast checks.
    if (!root) return;
    try {
        CDeviceRegistry* registry = GetRegistry();
        for (const auto& placeNode : root->m_vChild) {
            auto* place = dynamic_cast<CPunct*>(placeNode.get());
            if (!place) continue;
            // The unique_ptr keeps each record at a fixed address while the vector grows, so the
            // address stored in the item stays valid.
            auto& placeData = m_locItemData.emplace_back(std::make_unique<TreeItemData>());
            placeData->kind = TreeItemData::District;
            placeData->place = place;
            // The place's branch is built before it goes into the tree, which then tells the
            // view once instead of once per street, house and lift; on an error too.
            QTreeWidgetItem* placeItem = NewDetachedItem(Q(place->m_strName), m_nImgDistrict);
            // The destructor adds the place on normal exit and also while an exception unwinds, so
            // a half-built branch still ends up in the tree. Places are appended in source order,
            // unlike the sorted streets, houses and lifts.
            struct AddWhenBuilt {
                QTreeWidget& tree;
                QTreeWidgetItem* item;
                ~AddWhenBuilt() { tree.addTopLevelItem(item); }
            } addWhenBuilt{*this, placeItem};
            SetRecord(placeItem, placeData.get());
            StoreHandle(place->m_hItem, ItemId(placeItem));
            for (const auto& streetNode : place->m_vChild) {
                auto* street = dynamic_cast<CStreet*>(streetNode.get());
                if (!street) continue;
                auto& streetData = m_locItemData.emplace_back(std::make_unique<TreeItemData>());
                streetData->kind = TreeItemData::Street;
                streetData->street = street;
                QTreeWidgetItem* streetItem = NewItem(placeItem, Q(street->m_strName), m_nImgStreet, true);
                SetRecord(streetItem, streetData.get());
                StoreHandle(street->m_hItem, ItemId(streetItem));
                for (const auto& houseNode : street->m_vChild) {
                    auto* house = dynamic_cast<CHome*>(houseNode.get());
                    if (!house) continue;
                    auto& houseData = m_locItemData.emplace_back(std::make_unique<TreeItemData>());
                    houseData->kind = TreeItemData::House;
                    houseData->house = house;
                    QTreeWidgetItem* houseItem = NewItem(streetItem, Q(house->m_strName), m_nImgHouse, true);
                    SetRecord(houseItem, houseData.get());
                    StoreHandle(house->m_hItem, ItemId(houseItem));
                    for (const auto& liftNode : house->m_vChild) {
                        auto* lift = dynamic_cast<CLift*>(liftNode.get());
                        if (!lift) continue;
                        // Looks up the lift unit by the lift's four address numbers, the source
                        // and m_nIDPro; with no registry or no match, the record's device is null
                        // and the text has no title.
                        LiftDevice* device =
                            registry ? registry->FindLift(lift->m_nSubNet, lift->m_nUM, lift->m_nSlot, lift->m_nAddr,
                                                          liftSource, lift->m_nIDPro)
                                     : nullptr;
                        // Example: name "L1", ID "5" and title "T" give "L1 - 5(T)".
                        std::string text = lift->m_strName + " - " + lift->m_strID;
                        if (device) {
                            const std::string title = device->m_info.GetTitle();
                            if (!title.empty()) text += "(" + title + ")";
                        }
                        auto& liftData = m_locItemData.emplace_back(std::make_unique<TreeItemData>());
                        liftData->kind = TreeItemData::Lift;
                        liftData->device = device;
                        QTreeWidgetItem* liftItem = NewItem(houseItem, Q(text), LiftImage(lift), true);
                        SetRecord(liftItem, liftData.get());
                        StoreHandle(lift->m_hItem, ItemId(liftItem));
                        // When a device is found, the lift node and the device both hold the same
                        // item id.
                        if (device) StoreHandle(device, ItemId(liftItem));
                    }
                }
            }
        }
    } catch (...) {
        CountCaught(104);
    }
}

void CTreeUserStruct::BuildNetworkTree(CQelvoPult* document, DeviceSource liftSource)
{
    if (!document) return;
    try {
        for (const auto& pult : document->m_PultTab) {
            auto& pultData = m_netItemData.emplace_back(std::make_unique<NetItemData>());
            pultData->kind = NetItemData::Subnet;
            pultData->subnet = pult.get();
            // Subnets go to the top level, sorted by the text "name (number)".
            QTreeWidgetItem* pultItem = NewItem(nullptr, Q(pult->m_strName + Format(" (%d)", pult->m_nNumber)),
                                                pult->m_bDefault ? m_nImgSubnetDefault : m_nImgSubnet, true);
            SetRecord(pultItem, pultData.get());
            for (const auto& um : pult->m_UmTab) {
                std::string text = Format("УМ %3d", um->m_nNumber);
                if (!um->m_strNote.empty()) text += " " + um->m_strNote;
                const int image = m_nImgNode[(um->m_bNoAdmin ? 2 : 0) + (um->m_nNumber == pult->m_nOwnUM ? 1 : 0)];
                auto& umData = m_netItemData.emplace_back(std::make_unique<NetItemData>());
                umData->kind = NetItemData::Node;
                umData->subnetNumber = pult->m_nNumber;
                umData->nodeNumber = um->m_nNumber;
                // -1 marks a node record, as opposed to one of its slots.
                umData->slotNumber = -1;
                umData->node = um.get();
                QTreeWidgetItem* umItem = NewItem(pultItem, Q(text), image, true);
                SetRecord(umItem, umData.get());
                for (const auto& slot : um->m_SlotTab) BuildSlot(*pult, *um, *slot, umItem, liftSource);
            }
        }
    } catch (...) {
        CountCaught(101);
    }
}

void CTreeUserStruct::BuildSlot(CPult& pult, CUm& node, CSlot& slot, QTreeWidgetItem* parent, DeviceSource liftSource)
{
    // One record per slot, shared by the slot item and, for bus slots, by each device item under
    // it.
    auto& owned = m_netItemData.emplace_back(std::make_unique<NetItemData>());
    NetItemData* record = owned.get();
    record->kind = NetItemData::Slot;
    record->subnetNumber = pult.m_nNumber;
    record->nodeNumber = node.m_nNumber;
    record->slotNumber = slot.m_nNumber;
    record->slot = &slot;
    const int n = slot.m_nNumber;
    // Type 1 lists lift units and slot devices, and type 2 names the peer node. The paired types
    // call AddLinkedSlot for the outgoing side, with one child per link, and AddFedSlot for the
    // incoming side. Type 4 and unknown types get an item without a record.
    switch (slot.m_nTypSlot) {
    case 1: {
        QTreeWidgetItem* slotItem = NewItem(parent, Q(Format("слот %2d->ФРМ", n)),
                                            slot.m_bProgram ? m_nImgBusSlotProgram : m_nImgBusSlot, true);
        SetRecord(slotItem, record);
        CDeviceRegistry* registry = GetRegistry();
        if (registry) {
            // Lists every lift unit the registry holds for this subnet, node, slot and source,
            // each under the slot's item.
            for (const auto& [id, device] : registry->GetLiftsInSlot(pult.m_nNumber, node.m_nNumber, n, liftSource)) {
                auto* liftDevice = static_cast<LiftDevice*>(device);
                std::string text = Format("Адрес: %d ", liftDevice->m_info.m_liftAddress.Addr);
                const std::string title = liftDevice->m_info.GetTitle();
                if (!title.empty()) text += "(" + title + ")";
                // When the device's node is not a CLift, lift is null: the node gets no handle,
                // the generic image is used, and the record's lift stays null.
                auto* lift = dynamic_cast<CLift*>(liftDevice->m_pNode);
                if (lift) text += " (" + lift->m_strName + " - " + lift->m_strID + ")";
                auto& liftData = m_netItemData.emplace_back(std::make_unique<NetItemData>());
                liftData->kind = NetItemData::LiftUnit;
                liftData->lift = lift;
                QTreeWidgetItem* liftItem = NewItem(slotItem, Q(text), LiftImage(lift), true);
                SetRecord(liftItem, liftData.get());
                if (lift) StoreHandle(lift->m_hItem, ItemId(liftItem));
                StoreHandle(liftDevice, ItemId(liftItem));
            }
        }
        for (const auto& dev : slot.m_DevTab) {
            // Addresses below 32 get the lift image and others the slot_device32 image; for
            // example, address 5 uses m_nImgLift[3].
            QTreeWidgetItem* devItem = NewItem(slotItem, Q(Format("%2d", dev->m_nAddr)),
                                               dev->m_nAddr < 32 ? m_nImgLift[3] : m_nImgSlotDevice32, true);
            SetRecord(devItem, record);  // selecting a device acts like selecting its slot
        }
        break;
    }
    case 2: {
        const int peer = PeerNode(slot);
        const std::string text =
            peer >= 0 ? Format(GetString(2295).c_str(), n, peer) : Format(GetString(2294).c_str(), n);
        SetRecord(NewItem(parent, Q(text), m_nImgDvnOut, true), record);
        break;
    }
    case 3: AddFedSlot(&slot, &node, GetString(2296), m_nImgDvnIn, parent, record); break;
    case 4: NewItem(parent, Q(Format("слот %2d->Пульт", n)), m_nImgDistrict, true); break;
    case 5: AddLinkedSlot(&slot, &node, "ЧЗТ", m_nImgChztOut, parent, record); break;
    case 6: AddFedSlot(&slot, &node, "ЧЗТ", m_nImgChztIn, parent, record); break;
    case 7: AddLinkedSlot(&slot, &node, "Сеть", m_nImgNetOut, parent, record); break;
    case 8: AddFedSlot(&slot, &node, "Сеть", m_nImgNetIn, parent, record); break;
    case 9: AddLinkedSlot(&slot, &node, "GSM", m_nImgGsmOut, parent, record); break;
    case 10: AddFedSlot(&slot, &node, "GSM", m_nImgGsmIn, parent, record); break;
    case 12:
        AddLinkedSlot(&slot, &node, "ДВН+(Ethernet)", slot.m_bProgram ? m_nImgEthOutProgram : m_nImgEthOut, parent,
                      record);
        break;
    case 13:
        AddFedSlot(&slot, &node, "ДВН+(Ethernet)", slot.m_bProgram ? m_nImgEthInProgram : m_nImgEthIn, parent,
                   record);
        break;
    case 14: AddLinkedSlot(&slot, &node, "ДВН+(PSTN,GSM)", m_nImgPstnOut, parent, record); break;
    case 15: AddFedSlot(&slot, &node, "ДВН+(PSTN,GSM)", m_nImgPstnIn, parent, record); break;
    case 16: AddLinkedSlot(&slot, &node, "ДВН+(433MHz/2,4ГГц)", m_nImgRadioOut, parent, record); break;
    case 17: AddFedSlot(&slot, &node, "ДВН+(433MHz/2,4ГГц)", m_nImgRadioIn, parent, record); break;
    case 19: AddFedSlot(&slot, &node, "Конц.ЦЖФ", m_nImgDvnIn, parent, record); break;
    default: NewItem(parent, Q(Format("слот %2d->?", n)), m_nImgUnknownSlot, true); break;
    }
}

void CTreeUserStruct::AddLinkedSlot(CSlot* slot, CUm*, const std::string& kindName, int image, QTreeWidgetItem* parent,
                                    NetItemData* record)
{
    try {
        QTreeWidgetItem* item = NewItem(parent, Q(Format("слот %2d->%s", slot->m_nNumber, kindName.c_str())), image, true);
        SetRecord(item, record);
        const CPult* pult = slot->m_pUm ? slot->m_pUm->m_pPult : nullptr;
        for (const auto& link : slot->m_LinkNetTab) {
            const CSlot* peer = link->m_pPeer ? link->m_pPeer : (pult ? FindSlot(*pult, link->m_nUM, link->m_nSlot) : nullptr);
            const std::string text =
                peer && peer->m_pUm ? Format("в УМ %3d", peer->m_pUm->m_nNumber) : std::string("в УМ ??");
            NewItem(item, Q(text), m_nImgLinkTarget, true);
        }
    } catch (...) {
        CountCaught(102);
    }
}

void CTreeUserStruct::AddFedSlot(CSlot* slot, CUm*, const std::string& kindName, int image, QTreeWidgetItem* parent,
                                 NetItemData* record)
{
    try {
        // Names the node that feeds this slot, found through the slot's own LinkUM and LinkSlot,
        // and shows "?" when that node is not found.
        const int peer = PeerNode(*slot);
        const std::string text = peer >= 0
                                     ? Format("слот %2d<-%s (от УМ %d)", slot->m_nNumber, kindName.c_str(), peer)
                                     : Format("слот %2d<-%s (от УМ ?)", slot->m_nNumber, kindName.c_str());
        SetRecord(NewItem(parent, Q(text), image, true), record);
    } catch (...) {
        CountCaught(103);
    }
}
