#pragma once
#include "DeviceSource.h"
#include "NetItemData.h"
#include "TreeItemData.h"

#include <QIcon>
#include <QTreeWidget>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

class CRoot;
class CLiftB;
class CQelvoPult;
class CPult;
class CSlot;
class CUm;
class Device;

// The location tree: districts, streets, houses and lifts of a geography, or subnets, nodes,
// slots and the devices behind them. Items are known to the rest of the program by opaque ids
// (kept in configuration nodes and device records); an id of an earlier tree resolves to
// nothing, so a late image post cannot touch an item that is gone.
class CTreeUserStruct : public QTreeWidget {
    Q_OBJECT
public:
    explicit CTreeUserStruct(QWidget* parent = nullptr);
    ~CTreeUserStruct() override;

    void Init(int unused);
    // Empties the tree and builds the one of the chosen location source (1 console file,
    // 2 network structure, 3 dispatch server); fully expanded, nothing selected.
    bool Rebuild();
    void BuildLocationTree(CRoot* root, DeviceSource liftSource);
    void BuildNetworkTree(CQelvoPult* document, DeviceSource liftSource);
    int LiftImage(const CLiftB* lift) const;
    void AddLinkedSlot(CSlot* slot, CUm* node, const std::string& kindName, int image, QTreeWidgetItem* parent,
                       NetItemData* record);
    void AddFedSlot(CSlot* slot, CUm* node, const std::string& kindName, int image, QTreeWidgetItem* parent,
                    NetItemData* record);

    // The item of an id of the current tree, or null (0, unknown or of an earlier tree).
    QTreeWidgetItem* ItemById(uint64_t id) const;
    uint64_t ItemId(const QTreeWidgetItem* item) const;
    // Image and selected image of the item with that id; false when the id is not current.
    bool SetItemImage(uint64_t id, int image);
    int ItemImage(const QTreeWidgetItem* item) const;
    // The item's record of the current tree, or null.
    const TreeItemData* LocData(const QTreeWidgetItem* item) const;
    const NetItemData* NetData(const QTreeWidgetItem* item) const;
    const QIcon& Image(int index) const;

    // Image indexes of the roles, -1 while missing.
    int m_nImgDistrict = -1, m_nImgStreet = -1, m_nImgHouse = -1;
    int m_nImgLift[4] = {-1, -1, -1, -1};  // Typ 1, 2, 3, any other
    int m_nImgUpdate = -1;
    int m_nImgSubnet = -1, m_nImgSubnetDefault = -1;
    int m_nImgNode[4] = {-1, -1, -1, -1};  // [NoAdmin * 2 + own node]
    int m_nImgBusSlot = -1, m_nImgBusSlotProgram = -1, m_nImgSlotDevice32 = -1;
    int m_nImgDvnOut = -1, m_nImgDvnIn = -1, m_nImgChztOut = -1, m_nImgChztIn = -1;
    int m_nImgNetOut = -1, m_nImgNetIn = -1, m_nImgGsmOut = -1, m_nImgGsmIn = -1;
    int m_nImgEthOut = -1, m_nImgEthIn = -1, m_nImgEthOutProgram = -1, m_nImgEthInProgram = -1;
    int m_nImgPstnOut = -1, m_nImgPstnIn = -1, m_nImgRadioOut = -1, m_nImgRadioIn = -1;
    int m_nImgLinkTarget = -1, m_nImgUnknownSlot = -1;

    std::vector<std::unique_ptr<TreeItemData>> m_locItemData;
    std::vector<std::unique_ptr<NetItemData>> m_netItemData;

protected:
    // The right button only opens the popup: it neither selects nor moves the current item,
    // since the selection decides the rows the run updates.
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    enum RecordKind : int { NoRecord = 0, LocationRecord = 1, NetworkRecord = 2 };

    // A new item with an id of its own; sorted among its siblings unless `sorted` is false.
    QTreeWidgetItem* NewItem(QTreeWidgetItem* parent, const QString& text, int image, bool sorted);
    // An item known by its id but in no tree yet: its branch is built before it goes in.
    QTreeWidgetItem* NewDetachedItem(const QString& text, int image);
    void SetRecord(QTreeWidgetItem* item, TreeItemData* record);
    void SetRecord(QTreeWidgetItem* item, NetItemData* record);
    // The id goes into a node or record; Rebuild clears it again with the tree it belongs to.
    void StoreHandle(uint64_t& handle, uint64_t id);
    void StoreHandle(Device* device, uint64_t id);
    void ClearHandles();
    int AddImage(const char* name);
    void BuildSlot(CPult& pult, CUm& node, CSlot& slot, QTreeWidgetItem* parent, DeviceSource liftSource);

    std::vector<QIcon> m_ImageList;
    uint64_t m_nNextId = 1;  // never reused, so an old id never names a new item
    std::map<uint64_t, QTreeWidgetItem*> m_items;
    std::vector<std::pair<uint64_t*, uint64_t>> m_nodeHandles;
    std::vector<std::pair<Device*, uint64_t>> m_deviceHandles;
};
