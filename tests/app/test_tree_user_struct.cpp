// The location tree: geography and network trees, their records, images and item ids.
#include "Lift.h"
#include "Punct.h"
#include "QelvoPult.h"
#include "RegistryFixture.h"
#include "RunState.h"
#include "Root.h"
#include "TreeUserStruct.h"

#include <QtTest>

namespace {
// Console geography for the location tree. The first place is empty. The second holds two streets
// and two houses, and "дом 2" has three lifts listed as 2, 1, 3. consoleGeographyTree expects Typ
// 1, 2 and 7 to give the lift images m_nImgLift[0], [1] and [3].
const char* kConsole = R"(<?xml version="1.0" encoding="UTF-8"?>
<PULT Name="Пульт">
  <DISP Name="Южный"/>
  <DISP Name="Центр">
    <STREET Name="улица Мира">
      <HOME Name="дом 2">
        <LIFT Name="Лифт 2" ID="П2" SubNet="1" UM="2" Slot="3" Addr="2" Typ="2"/>
        <LIFT Name="Лифт 1" ID="П1" SubNet="1" UM="2" Slot="3" Addr="1" Typ="1"/>
        <LIFT Name="Лифт 3" ID="П3" SubNet="1" UM="2" Slot="3" Addr="3" Typ="7"/>
      </HOME>
      <HOME Name="дом 1"/>
    </STREET>
    <STREET Name="Арбат"/>
  </DISP>
</PULT>)";

// Subnet 1: node 2 with a local-bus slot and linked slots, node 4 as the link peer.
const char* kStructure = R"(<?xml version="1.0" encoding="UTF-8"?>
<Disp Number="1" Name="Сеть">
  <Pult Number="7" Name="Запад"/>
  <Pult Number="1" Name="Восток" Default="1">
    <Um Number="2" Note="котельная">
      <Slot Number="3" TypSlot="1" Program="1">
        <TabDev><Dev Addr="5"/><Dev Addr="40"/></TabDev>
      </Slot>
      <Slot Number="4" TypSlot="2" LinkUM="4" LinkSlot="1"/>
      <Slot Number="5" TypSlot="2" LinkUM="9" LinkSlot="1"/>
      <Slot Number="6" TypSlot="7">
        <TabLinkNet><LinkNet UM="4" Slot="1"/><LinkNet UM="8" Slot="2"/></TabLinkNet>
      </Slot>
      <Slot Number="7" TypSlot="3" LinkUM="4" LinkSlot="1"/>
      <Slot Number="8" TypSlot="13" Program="1"/>
      <Slot Number="9" TypSlot="4"/>
      <Slot Number="10" TypSlot="11"/>
      <Slot Number="11" TypSlot="42"/>
    </Um>
    <Um Number="4" NoAdmin="1">
      <Slot Number="1" TypSlot="8"/>
    </Um>
    <Um Number="0"/>
  </Pult>
</Disp>)";

// Returns the column-0 text of each direct child in the tree's own order, so a comparison checks
// both the labels and their order.
QStringList Texts(const QTreeWidgetItem* parent)
{
    QStringList out;
    for (int i = 0; i < parent->childCount(); ++i) out << parent->child(i)->text(0);
    return out;
}

// Same as Texts, for the top-level items of the whole tree.
QStringList TopTexts(const QTreeWidget& tree)
{
    QStringList out;
    for (int i = 0; i < tree.topLevelItemCount(); ++i) out << tree.topLevelItem(i)->text(0);
    return out;
}

// QTreeWidgetItemIterator visits every item, but only items with children are checked, since a
// leaf has nothing to expand. The const_cast is there because the iterator's constructor takes a
// non-const tree.
bool AllExpanded(const QTreeWidget& tree)
{
    for (QTreeWidgetItemIterator it(const_cast<QTreeWidget*>(&tree)); *it; ++it)
        if ((*it)->childCount() > 0 && !(*it)->isExpanded()) return false;
    return true;
}

// Indexes follow file order in kConsole, not the sorted order of the widget: (1, 0, 0, 1) is
// "Центр", "улица Мира", "дом 2", "Лифт 1". at() throws std::out_of_range on a bad index, and
// dynamic_cast gives null if the node is not a CLift.
CLift* ConsoleLift(CRoot& root, size_t place, size_t street, size_t house, size_t lift)
{
    return dynamic_cast<CLift*>(
        root.m_vChild.at(place)->m_vChild.at(street)->m_vChild.at(house)->m_vChild.at(lift).get());
}
}  // namespace

// init builds a fresh fixture, both documents and the tree for every test slot, and cleanup tears
// them down, so no test sees another's ids or lift units.
class TreeUserStructTest : public QObject {
    Q_OBJECT
    std::unique_ptr<RegistryFixture> f;
    // Geography from kConsole, handed to the registry as m_pConsoleRoot.
    std::unique_ptr<CRoot> console;
    // Network structure from kStructure, handed to the registry as m_pNetStruct.
    std::unique_ptr<CQelvoPult> structure;
    std::unique_ptr<CTreeUserStruct> tree;

    // The source number picks what the tree draws: 1 gives console geography and 2 gives the
    // network. 0, 3 and 4 give an empty tree here. QVERIFY inside this helper only leaves the
    // helper on failure, but the test is still marked failed.
    void Rebuild(int source)
    {
        SetLocationSource(source);
        QVERIFY(tree->Rebuild());
    }

private Q_SLOTS:
    // The fixture comes first, so the registry exists before its two pointers are set. Both
    // documents are loaded before the tree is built.
    void init()
    {
        f = std::make_unique<RegistryFixture>();
        console = std::make_unique<CRoot>();
        QVERIFY(console->XMLCreate());
        console->XMLLoadString(kConsole);
        structure = std::make_unique<CQelvoPult>();
        structure->XMLCreate();
        structure->XMLLoadString(kStructure);
        f->registry.m_pConsoleRoot = console.get();
        f->registry.m_pNetStruct = structure.get();
        tree = std::make_unique<CTreeUserStruct>();
        tree->Init(3);
    }
    // The source goes back to 0 so the next test starts with no choice made. The tree is released
    // before the fixture and the documents its item records point into.
    void cleanup()
    {
        SetLocationSource(0);
        tree.reset();
        f.reset();
        console.reset();
        structure.reset();
    }

    // Every image role must have a valid index, and loading the images must log no error.
    void everyImageRoleLoads()
    {
        QVERIFY(tree->m_nImgUpdate >= 0);
        QVERIFY(tree->m_nImgUnknownSlot >= 0);
        QVERIFY(!tree->Image(tree->m_nImgLift[3]).isNull());
        QCOMPARE(f->logs->errors.load(), 0);
    }

    // A tree that has never been rebuilt is empty, and so is one rebuilt from a source with
    // nothing to show.
    void emptyBeforeAChoiceAndForAMissingSource()
    {
        QCOMPARE(tree->topLevelItemCount(), 0);
        for (int source : {0, 3, 4}) {
            Rebuild(source);  // 3: the dispatch server's geography did not load
            QCOMPARE(tree->topLevelItemCount(), 0);
        }
    }

    void consoleGeographyTree()
    {
        // This address matches the console LIFT with Addr="1" under SubNet 1, UM 2, Slot 3. Its
        // title then appears in parentheses after the lift's ID.
        LiftDevice* titled = f->Lift({1, 2, 3, 1}, 1);
        titled->m_info.SetTitle("КЖТ-3");
        LiftDevice* plain = f->Lift({1, 2, 3, 3}, 1);
        f->Lift({1, 2, 3, 2}, 1, {0}, DeviceSource::DispatchServer);  // of the other source
        Rebuild(1);

        // Places keep file order, while streets, houses and lifts come out sorted: "Арбат" before
        // "улица Мира", and Лифт 1, 2, 3 although the file lists 2, 1, 3.
        QCOMPARE(TopTexts(*tree), (QStringList{"Южный", "Центр"}));  // geography order
        QTreeWidgetItem* place = tree->topLevelItem(1);
        QCOMPARE(tree->topLevelItem(0)->childCount(), 0);
        QCOMPARE(Texts(place), (QStringList{"Арбат", "улица Мира"}));
        QTreeWidgetItem* street = place->child(1);
        QCOMPARE(Texts(street), (QStringList{"дом 1", "дом 2"}));
        QTreeWidgetItem* house = street->child(1);
        // A lift label is "Name - ID", with "(title)" added when a matching lift unit has a title.
        QCOMPARE(Texts(house), (QStringList{"Лифт 1 - П1(КЖТ-3)", "Лифт 2 - П2", "Лифт 3 - П3"}));

        QCOMPARE(tree->ItemImage(place), tree->m_nImgDistrict);
        QCOMPARE(tree->ItemImage(street), tree->m_nImgStreet);
        QCOMPARE(tree->ItemImage(house), tree->m_nImgHouse);
        QCOMPARE(tree->ItemImage(house->child(0)), tree->m_nImgLift[0]);
        QCOMPARE(tree->ItemImage(house->child(1)), tree->m_nImgLift[1]);
        QCOMPARE(tree->ItemImage(house->child(2)), tree->m_nImgLift[3]);

        // LocData carries the item's kind and a pointer to its console node. NetData stays null
        // for every geography item.
        const TreeItemData* d = tree->LocData(place);
        QVERIFY(d && d->kind == TreeItemData::District && d->place == dynamic_cast<CPunct*>(console->m_vChild[1].get()));
        QVERIFY(tree->LocData(street)->kind == TreeItemData::Street && tree->LocData(street)->street);
        QVERIFY(tree->LocData(house)->kind == TreeItemData::House && tree->LocData(house)->house);
        QCOMPARE(tree->LocData(house->child(0))->device, titled);
        QVERIFY(tree->LocData(house->child(1))->device == nullptr);  // only a lift unit of another source
        QVERIFY(tree->NetData(place) == nullptr);

        // The ids in the nodes and the records resolve to their items.
        CLift* lift1 = ConsoleLift(*console, 1, 0, 0, 1);
        // The console node and the matched lift unit both store the same item id in m_hItem, and
        // ItemById maps either one back to the item.
        QCOMPARE(tree->ItemById(lift1->m_hItem), house->child(0));
        QCOMPARE(tree->ItemById(titled->m_hItem), house->child(0));
        QCOMPARE(tree->ItemById(plain->m_hItem), house->child(2));
        // After a rebuild every branch is open and nothing is current or selected.
        QVERIFY(AllExpanded(*tree));
        QVERIFY(tree->currentItem() == nullptr && tree->selectedItems().isEmpty());
    }

    void idsOfAnEarlierTreeResolveToNothing()
    {
        LiftDevice* lift = f->Lift({1, 2, 3, 1}, 1);
        Rebuild(1);
        const uint64_t oldId = lift->m_hItem;
        // SetItemImage returns true only when the id still maps to a live item.
        QVERIFY(tree->SetItemImage(oldId, tree->m_nImgUpdate));
        QCOMPARE(tree->ItemImage(tree->ItemById(oldId)), tree->m_nImgUpdate);

        Rebuild(3);  // no lift of this source: the old handles are cleared
        QCOMPARE(lift->m_hItem.load(), uint64_t(0));
        QCOMPARE(ConsoleLift(*console, 1, 0, 0, 1)->m_hItem, uint64_t(0));
        // A stale id and the id 0 are both refused.
        QVERIFY(!tree->SetItemImage(oldId, tree->m_nImgUpdate));
        QVERIFY(!tree->SetItemImage(0, tree->m_nImgUpdate));

        Rebuild(1);  // the same lift again: a new id, never the old one
        QVERIFY(lift->m_hItem != 0 && lift->m_hItem != oldId);
        QVERIFY(tree->ItemById(oldId) == nullptr);
        QCOMPARE(tree->ItemImage(tree->ItemById(lift->m_hItem)), tree->m_nImgLift[0]);
    }

    void networkTree()
    {
        // m_pNode ties this lift unit to console "Лифт 1", so its label carries the title and that
        // node's name.
        LiftDevice* inSlot = f->Lift({1, 2, 3, 12}, 1);
        inSlot->m_pNode = ConsoleLift(*console, 1, 0, 0, 1);
        inSlot->m_info.SetTitle("T");
        // No console node is linked, so only a trailing space follows the address where the
        // parenthesised name would go.
        LiftDevice* bare = f->Lift({1, 2, 3, 7}, 1);
        // Slot 4 of node 2 is a link slot, so this lift unit is not among the children of bus slot
        // 3.
        f->Lift({1, 2, 4, 1}, 1);  // another slot
        Rebuild(2);

        // Subnets are sorted by name and labelled "Name (Number)". The Pult with Default="1" gets
        // m_nImgSubnetDefault and the other gets m_nImgSubnet.
        QCOMPARE(TopTexts(*tree), (QStringList{"Восток (1)", "Запад (7)"}));  // sorted
        QTreeWidgetItem* subnet = tree->topLevelItem(0);
        QCOMPARE(tree->ItemImage(subnet), tree->m_nImgSubnetDefault);
        QCOMPARE(tree->ItemImage(tree->topLevelItem(1)), tree->m_nImgSubnet);
        // Nodes are sorted by number, padded to three places and followed by the Note. Node 4,
        // marked NoAdmin, gets m_nImgNode[2].
        QCOMPARE(Texts(subnet), (QStringList{"УМ   0", "УМ   2 котельная", "УМ   4"}));
        QCOMPARE(tree->ItemImage(subnet->child(0)), tree->m_nImgNode[1]);  // own node 0
        QCOMPARE(tree->ItemImage(subnet->child(1)), tree->m_nImgNode[0]);
        QCOMPARE(tree->ItemImage(subnet->child(2)), tree->m_nImgNode[2]);

        QTreeWidgetItem* node = subnet->child(1);
        // A node record has slotNumber -1 because it stands for no slot.
        const NetItemData* nd = tree->NetData(node);
        QVERIFY(nd && nd->kind == NetItemData::Node && nd->subnetNumber == 1 && nd->nodeNumber == 2 &&
                nd->slotNumber == -1 && nd->node);
        QCOMPARE(tree->NetData(subnet)->kind, int(NetItemData::Subnet));

        struct SlotCase {
            QString text;
            int image;
            bool hasData;
        };
        const std::vector<SlotCase> slots = {
            {"слот  3->ФРМ", tree->m_nImgBusSlotProgram, true},
            {"слот  4->ДВН (в УМ 4)", tree->m_nImgDvnOut, true},
            {"слот  5->ДВН (в УМ ?\?)", tree->m_nImgDvnOut, true},  // names a node that is not there
            {"слот  6->Сеть", tree->m_nImgNetOut, true},
            {"слот  7<-ДВН (от УМ 4)", tree->m_nImgDvnIn, true},
            {"слот  8<-ДВН+(Ethernet) (от УМ ?)", tree->m_nImgEthInProgram, true},
            {"слот  9->Пульт", tree->m_nImgDistrict, false},
            {"слот 10->?", tree->m_nImgUnknownSlot, false},
            {"слот 11->?", tree->m_nImgUnknownSlot, false},
        };
        QCOMPARE(node->childCount(), int(slots.size()));
        for (int i = 0; i < node->childCount(); ++i) {
            QTreeWidgetItem* item = node->child(i);
            QCOMPARE(item->text(0), slots[size_t(i)].text);
            QCOMPARE(tree->ItemImage(item), slots[size_t(i)].image);
            const NetItemData* sd = tree->NetData(item);
            // The slot's label is printed when its record is present or absent against
            // expectation.
            QVERIFY2((sd != nullptr) == slots[size_t(i)].hasData, qPrintable(item->text(0)));
            if (sd) QVERIFY(sd->kind == NetItemData::Slot && sd->subnetNumber == 1 && sd->nodeNumber == 2 && sd->slot);
        }
        // slotNumber comes from the Slot's Number attribute: the second slot row is slot 4.
        QCOMPARE(tree->NetData(node->child(1))->slotNumber, 4);

        // TabDev addresses come first, padded to two places (" 5", "40"), and the lift units of
        // slot 3 follow them.
        QTreeWidgetItem* bus = node->child(0);
        QCOMPARE(Texts(bus), (QStringList{" 5", "40", "Адрес: 12 (T) (Лифт 1 - П1)", "Адрес: 7 "}));
        QCOMPARE(tree->ItemImage(bus->child(0)), tree->m_nImgLift[3]);
        QCOMPARE(tree->ItemImage(bus->child(1)), tree->m_nImgSlotDevice32);
        QCOMPARE(tree->ItemImage(bus->child(2)), tree->m_nImgLift[0]);
        // A TabDev device item shares its slot's record, so it reads as the slot itself.
        QCOMPARE(tree->NetData(bus->child(0)), tree->NetData(bus));  // a device acts as its slot
        const NetItemData* liftData = tree->NetData(bus->child(2));
        QVERIFY(liftData && liftData->kind == NetItemData::LiftUnit && liftData->lift == inSlot->m_pNode);
        QCOMPARE(tree->ItemById(inSlot->m_hItem), bus->child(2));
        QCOMPARE(tree->ItemById(bare->m_hItem), bus->child(3));
        // Rebuilding from source 2 gave the console node a new id, and that id now points at the
        // network item rather than the geography one.
        QCOMPARE(tree->ItemById(ConsoleLift(*console, 1, 0, 0, 1)->m_hItem), bus->child(2));

        QCOMPARE(Texts(node->child(3)), (QStringList{"в УМ   4", "в УМ ?\?"}));
        QCOMPARE(tree->ItemImage(node->child(3)->child(0)), tree->m_nImgLinkTarget);
        QVERIFY(tree->NetData(node->child(3)->child(0)) == nullptr);
        // Node 4's slot 1 has no LinkUM, so its source shows as "УМ ?".
        QCOMPARE(Texts(subnet->child(2)), (QStringList{"слот  1<-Сеть (от УМ ?)"}));
        QVERIFY(AllExpanded(*tree));
        QVERIFY(tree->currentItem() == nullptr);
        QCOMPARE(f->logs->errors.load(), 0);
    }
};

QTEST_MAIN(TreeUserStructTest)
#include "test_tree_user_struct.moc"
