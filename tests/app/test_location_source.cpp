// The location side of the real (offscreen) main window: the source box, the tree's selection
// and popup menu, and what they put into the update list.
#include "KavrexApp.h"
#include "KavrexDlg.h"
#include "LinkToDevice.h"
#include "QelvoPult.h"
#include "RegistryFixture.h"
#include "Root.h"
#include "RunState.h"
#include "SimHarness.h"

#include <QCheckBox>
#include <QComboBox>
#include <QMenu>
#include <QPushButton>
#include <QtTest>

#include <set>

namespace {
// Records whether the program-state lock was free while each box was up.
class LockCheckingBoxes : public RecordingMessageBoxes {
public:
    // Tries the state lock while the box would be up and releases it again at once. Each box shown
    // then adds one entry to lockFree: true if the lock was free at that moment.
    int Show(const std::string& text, const std::string& caption, unsigned type) override
    {
        if (lock) {
            const bool free = lock->try_lock();
            if (free) lock->unlock();
            lockFree.push_back(free);
        }
        return RecordingMessageBoxes::Show(text, caption, type);
    }
    // Stays null until init points it at the window's state lock, so boxes raised during Begin and
    // OpenWindow are recorded without a lock check.
    std::mutex* lock = nullptr;
    std::vector<bool> lockFree;
};

// The lift addresses match those given to a, b, c and d in init. "Центр" covers a and b on "улица
// Мира" and c on "Арбат", while "Южный" holds only d. Clicking "Центр" is therefore expected to
// list {a, b, c}.
const char* kConsole = R"(<?xml version="1.0" encoding="UTF-8"?>
<PULT Name="Пульт">
  <DISP Name="Центр">
    <STREET Name="улица Мира">
      <HOME Name="дом 1"><LIFT Name="А" ID="1" SubNet="1" UM="2" Slot="3" Addr="1"/></HOME>
      <HOME Name="дом 2"><LIFT Name="Б" ID="2" SubNet="1" UM="2" Slot="3" Addr="2"/></HOME>
    </STREET>
    <STREET Name="Арбат">
      <HOME Name="дом 5"><LIFT Name="В" ID="3" SubNet="1" UM="4" Slot="1" Addr="1"/></HOME>
    </STREET>
  </DISP>
  <DISP Name="Южный">
    <STREET Name="Садовая">
      <HOME Name="дом 9"><LIFT Name="Г" ID="4" SubNet="1" UM="4" Slot="1" Addr="2"/></HOME>
    </STREET>
  </DISP>
</PULT>)";

// The one lift here has a's address, but in the DispatchServer set it maps to e. Source 3
// therefore lists e and never a.
const char* kServer = R"(<?xml version="1.0" encoding="UTF-8"?>
<PULT Name="Сервер">
  <DISP Name="Северный">
    <STREET Name="Лесная">
      <HOME Name="дом 3"><LIFT Name="Д" ID="5" SubNet="1" UM="2" Slot="3" Addr="1"/></HOME>
    </STREET>
  </DISP>
</PULT>)";

// Node 2 holds slot 3, with a device at Addr 1, and slot 5. Node 4 holds slots 1 and 9. The tree
// labels these as the "слот ...->..." items the tests look up, and the hubs h1 (1:2:5) and h2
// (1:4:1) sit on slots 5 and 1.
const char* kStructure = R"(<?xml version="1.0" encoding="UTF-8"?>
<Disp Number="1" Name="Сеть">
  <Pult Number="1" Name="Восток">
    <Um Number="2">
      <Slot Number="3" TypSlot="1"><TabDev><Dev Addr="1"/></TabDev></Slot>
      <Slot Number="5" TypSlot="2"/>
    </Um>
    <Um Number="4">
      <Slot Number="1" TypSlot="1"/>
      <Slot Number="9" TypSlot="4"/>
    </Um>
  </Pult>
</Disp>)";

// Returns the first exact match anywhere in the tree, or null. Click verifies that the item was
// found before using it.
QTreeWidgetItem* Find(QTreeWidget& tree, const QString& text)
{
    const auto found = tree.findItems(text, Qt::MatchExactly | Qt::MatchRecursive);
    return found.isEmpty() ? nullptr : found.first();
}
}  // namespace

class LocationSourceTest : public QObject {
    Q_OBJECT
    QString home;
    std::unique_ptr<QTemporaryDir> dir;
    // No simulator of a test running beside this one may serve this window's start-up.
    std::unique_ptr<zelt::BusLock> busLock;
    std::unique_ptr<LockCheckingBoxes> boxes;
    std::unique_ptr<CKavrexApp> app;
    std::unique_ptr<RegistryFixture> f;
    // The documents are members and are reloaded in each init. The registry keeps raw pointers to
    // them, so they must outlive the app, which cleanup ends first.
    CRoot console, server;
    CQelvoPult structure;
    CKavrexDlg* dlg = nullptr;
    LiftDevice *a = nullptr, *b = nullptr, *c = nullptr, *d = nullptr, *e = nullptr;
    HubDevice *h1 = nullptr, *h2 = nullptr;

    // The source box as the user moves it, then every posted message handled.
    void Choose(int source)
    {
        // A missing source makes findData return -1, and the test stops here instead of choosing a
        // wrong row.
        const int index = dlg->m_cbSource->findData(source);
        QVERIFY(index >= 0);
        dlg->m_cbSource->setCurrentIndex(index);
        Q_EMIT dlg->m_cbSource->activated(index);
        Settle();
    }
    void Settle()
    {
        // Several passes are made, since handling one posted message can post another, such as a
        // refill after a source change.
        for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    }
    void Click(QTreeWidgetItem* item)
    {
        QVERIFY(item);
        dlg->m_Tree.scrollToItem(item);
        QTest::mouseClick(dlg->m_Tree.viewport(), Qt::LeftButton, {}, dlg->m_Tree.visualItemRect(item).center());
        Settle();
    }
    // The devices of the list's rows, in row order, each once.
    std::vector<Device*> Listed()
    {
        std::vector<Device*> out;
        std::set<Device*> seen;
        for (int r = 0; r < dlg->m_UpdateList.RowCount(); ++r) {
            Device* dev = dlg->m_UpdateList.ItemData(r);
            // A link row is counted as the device it points to, and the set keeps only the first
            // occurrence. A device reached through two rows therefore appears once, at its first
            // row.
            if (dev->m_nKind == DeviceKind::Link) dev = static_cast<LinkToDevice*>(dev)->m_pDevice;
            if (seen.insert(dev).second) out.push_back(dev);
        }
        return out;
    }
    static std::vector<Device*> Devices(std::initializer_list<Device*> list) { return list; }
    // What "show all" must list: every shown device with a search result, in id order.
    std::vector<Device*> AllShown()
    {
        std::vector<Device*> out;
        for (const auto& [id, dev] : f->registry.m_devices.Snapshot()) {
            auto* u = dynamic_cast<UpdatableDevice*>(dev);
            // A non-null m_pSelection stands for a search result. Devices hidden in the current
            // view are left out through IsShown.
            if (u && u->m_pSelection.load() && dlg->IsShown(dev)) out.push_back(dev);
        }
        return out;
    }

private Q_SLOTS:
    void init()
    {
        // The lock is taken before the app starts, so no simulator on the shared bus can answer
        // this window's start-up loads.
        busLock = std::make_unique<zelt::BusLock>();
        QVERIFY(busLock->Locked());
        home = QDir::currentPath();
        dir = std::make_unique<QTemporaryDir>();
        QVERIFY(QDir::setCurrent(dir->path()));
        boxes = std::make_unique<LockCheckingBoxes>();
        CKavrexApp::Services services;
        services.boxes = boxes.get();
        app = std::make_unique<CKavrexApp>(std::vector<std::string>{"kavrex"}, services);
        app->Begin();  // no console file, no servers on the bus: nothing loads
        f = std::make_unique<RegistryFixture>(&app->m_Registry);
        QVERIFY(console.XMLCreate());
        console.XMLLoadString(kConsole);
        QVERIFY(server.XMLCreate());
        server.XMLLoadString(kServer);
        structure.XMLCreate();
        structure.XMLLoadString(kStructure);
        f->registry.m_pConsoleRoot = &console;
        f->registry.m_pServerRoot = &server;
        f->registry.m_pNetStruct = &structure;
        // With all three flags set, source changes build their trees from these in-memory
        // documents instead of trying to load them.
        f->registry.m_bConsoleLoaded = f->registry.m_bServerLoaded = f->registry.m_bNetLoaded = true;
        a = f->Lift({1, 2, 3, 1}, 3, {1, 2});
        b = f->Lift({1, 2, 3, 2}, 1, {0});
        c = f->Lift({1, 4, 1, 1}, 1, {0});
        d = f->Lift({1, 4, 1, 2}, 1, {0});
        h1 = f->Hub({1, 2, 5}, {1});
        h2 = f->Hub({1, 4, 1}, {1});
        // e has the same address as a but belongs to the DispatchServer set. The tests use this
        // pair to show that the source, not the address, picks the device.
        e = f->Lift({1, 2, 3, 1}, 1, {0}, DeviceSource::DispatchServer);

        dlg = app->OpenWindow();
        QVERIFY(dlg);
        // The lock is set only after the window exists, so only boxes raised by window actions are
        // checked.
        boxes->lock = &dlg->m_state.m_hStateLock;
        // There are three entries, one for each source: 1 (console), 2 (network structure) and 3
        // (server).
        QCOMPARE(dlg->m_cbSource->count(), 3);
        dlg->show();
        QVERIFY(QTest::qWaitForWindowExposed(dlg));
        Settle();
    }
    void cleanup()
    {
        // The window closes and its posted messages are handled before End. The bus lock is
        // released last, after the app is gone.
        if (dlg) dlg->reject();
        Settle();
        if (app) app->End();
        app.reset();
        dlg = nullptr;
        f.reset();
        boxes.reset();
        QDir::setCurrent(home);
        dir.reset();
        busLock.reset();
    }

    void sourceDecidesLayoutTreeAndLine()
    {
        // The start button's width and position are taken in the initial layout, to check that
        // only its height changes with the source.
        const int width = dlg->m_btnStart->width();
        const QPoint at = dlg->m_btnStart->pos();
        Choose(2);
        QCOMPARE(GetLocationSource(), 2);
        // With source 2 the button is 21 high and the two device-kind checkboxes are shown. Back
        // on source 1 it is 39 high, at the same place and width, and the checkboxes are hidden.
        QCOMPARE(dlg->m_btnStart->height(), 21);
        QVERIFY(dlg->m_chkLiftUnits->isVisible() && dlg->m_chkNodeDevices->isVisible());
        QVERIFY(Find(dlg->m_Tree, "Восток (1)"));
        Choose(1);
        QCOMPARE(dlg->m_btnStart->height(), 39);
        QCOMPARE(dlg->m_btnStart->width(), width);
        QCOMPARE(dlg->m_btnStart->pos(), at);
        QVERIFY(!dlg->m_chkLiftUnits->isVisible() && !dlg->m_chkNodeDevices->isVisible());
        QVERIFY(Find(dlg->m_Tree, "Центр") && !Find(dlg->m_Tree, "Восток (1)"));
        Choose(3);
        QVERIFY(Find(dlg->m_Tree, "Северный") && !Find(dlg->m_Tree, "Центр"));
        QCOMPARE(f->registry.m_nSource.load(), DeviceSource::DispatchServer);

        bool found = false;
        // The log line records the change to source 3 together with the current state and run
        // settings. Only the current file of the communication log is searched.
        for (const std::string& line : ReadLogLines(app->m_SocLog.FileName(app->m_SocLog.CurrentNumber())))
            found = found || line.find("Изменено расположение лифтов. Текущее состояние Старт, выбран пункт меню "
                                       "географической структуре сервера Zelt Disp, потоков 10, очистка страницы при "
                                       "необходимости 1, акивация после загрузки 1.") != std::string::npos;
        QVERIFY(found);
    }

    // After every source change the list shows all shown devices of the new set.
    void sourceChangeShowsTheSet()
    {
        // The loop ends on source 1 again, so a return to a set that has already been shown must
        // refill the list as well.
        for (int source : {1, 2, 3, 1}) {
            Choose(source);
            // Checking for a non-empty list first keeps the equality from passing with two empty
            // lists.
            QVERIFY(!Listed().empty());
            QVERIFY(Listed() == AllShown());
        }
    }

    void selectingAPlaceListsExactlyItsLiftUnits()
    {
        Choose(1);
        struct Case {
            const char* item;
            std::vector<Device*> listed;
        };
        const std::vector<Case> cases = {
            {"Центр", {a, b, c}}, {"улица Мира", {a, b}}, {"дом 2", {b}}, {"Южный", {d}}, {"Садовая", {d}},
        };
        for (const Case& c : cases) {
            Click(Find(dlg->m_Tree, c.item));
            QVERIFY2(Listed() == c.listed, c.item);
        }
        // A lift item leaves the list as it is.
        Click(Find(dlg->m_Tree, "А - 1"));
        // The list still holds {d} from the last case ("Садовая"), which shows that the lift item
        // left it unchanged.
        QVERIFY(Listed() == Devices({d}));
        Choose(3);
        Click(Find(dlg->m_Tree, "Лесная"));
        // "Лесная" lists e, not a, although both have the address 1:2:3:1.
        QVERIFY(Listed() == Devices({e}));
    }

    void selectingANetworkNodeListsItsDevices()
    {
        Choose(2);
        dlg->m_chkNodeDevices->setChecked(false);  // the node views list node devices all the same
        struct Case {
            const char* item;
            std::vector<Device*> listed;
        };
        // The expected vectors follow row order. In these cases that order puts node devices
        // before lift units, as with {h1, h2, a, b, c, d} for the subnet.
        const std::vector<Case> cases = {
            {"Восток (1)", {h1, h2, a, b, c, d}},
            {"УМ   2", {h1, a, b}},
            {"УМ   4", {h2, c, d}},
            {"слот  3->ФРМ", {a, b}},
            {"слот  5->ДВН (в УМ ?\?)", {h1}},
            {" 1", {a, b}},  // a device behind the slot acts as the slot
            {"слот  1->ФРМ", {h2, c, d}},
        };
        for (const Case& c : cases) {
            Click(Find(dlg->m_Tree, c.item));
            QVERIFY2(Listed() == c.listed, c.item);
        }
        // No item data (a district-type slot) and a lift unit's item change nothing.
        Click(Find(dlg->m_Tree, "слот  9->Пульт"));
        // {h2, c, d} is what "слот  1->ФРМ" listed, the last case above.
        QVERIFY(Listed() == Devices({h2, c, d}));
        Click(Find(dlg->m_Tree, "Адрес: 1 "));
        QVERIFY(Listed() == Devices({h2, c, d}));

        // Command 104 brings back every shown device and clears the selection.
        dlg->OnTreeCommand(104);
        Settle();
        QVERIFY(dlg->m_Tree.selectedItems().isEmpty());
        // After command 104, the rows should equal the full set of shown devices with a search
        // result, not just what the last tree click listed.
        QVERIFY(Listed() == AllShown());
    }

    void popupMenuAndItsLevels()
    {
        Choose(2);
        QStringList texts;
        QPoint shownAt;
        // The zero timer fires while the popup is active, which lets the test read the popup's
        // entries and trigger the one with data 105 before OnNMRClickTree returns.
        QTimer::singleShot(0, [&] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            QVERIFY(menu);
            shownAt = menu->pos();
            for (QAction* action : menu->actions()) texts << (action->isSeparator() ? "-" : action->text());
            for (QAction* action : menu->actions())
                if (action->data().toInt() == 105) action->trigger();
            menu->close();
        });
        dlg->OnNMRClickTree(QPoint(20, 300));
        QCOMPARE(texts, (QStringList{"Отобразить все устройства", "-", "Свернуть", "Развернуть подсети",
                                     "Развернуть узловые модули", "Развернуть слоты"}));
        QCOMPARE(shownAt, QPoint(40, 292));  // |20 - 60|, 300 - 8
        QTreeWidgetItem* subnet = Find(dlg->m_Tree, "Восток (1)");
        QTreeWidgetItem* node = Find(dlg->m_Tree, "УМ   2");
        QTreeWidgetItem* slot = Find(dlg->m_Tree, "слот  3->ФРМ");
        // Command 105, triggered from the menu, leaves only the subnet expanded.
        QVERIFY(subnet->isExpanded() && !node->isExpanded() && !slot->isExpanded());

        dlg->OnTreeCommand(4);  // three levels
        QVERIFY(subnet->isExpanded() && node->isExpanded() && slot->isExpanded());
        dlg->OnTreeCommand(105);  // after 4: only the first level below the top stays visible
        QVERIFY(subnet->isExpanded() && !node->isExpanded() && !slot->isExpanded());
        dlg->OnTreeCommand(106);
        QVERIFY(subnet->isExpanded() && node->isExpanded() && !slot->isExpanded());
        dlg->OnTreeCommand(107);  // the top collapses, what is below keeps its state
        QVERIFY(!subnet->isExpanded() && node->isExpanded());

        // On source 1 the first three entries stay the same. The expand entries after them name
        // districts, streets and houses instead of subnets, nodes and slots.
        Choose(1);
        texts.clear();
        QTimer::singleShot(0, [&] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            QVERIFY(menu);
            for (QAction* action : menu->actions()) texts << (action->isSeparator() ? "-" : action->text());
            menu->close();
        });
        dlg->OnNMRClickTree(QPoint(200, 300));
        QCOMPARE(texts.mid(3), (QStringList{"Развернуть районы", "Развернуть улицы", "Развернуть дома"}));
    }

    // The new program state of a source change, by what the sets have done so far.
    void sourceChangeGivesTheStateOfTheSet()
    {
        // Each case chooses from, forces state, applies setup, chooses to, and compares the state
        // with expected.
        struct Case {
            const char* name;
            int from, state;  // source chosen first and the program state then
            std::function<void(LocationSourceTest&)> setup;
            int to, expected;
        };
        auto states = [](std::initializer_list<Device*> devices, DeviceState code) {
            for (Device* dev : devices) dev->m_nState = code;
        };
        const std::vector<Case> cases = {
            {"same set: the state stays", 1, 3, [](LocationSourceTest&) {}, 2, 3},
            {"same set while paused", 2, 5, [](LocationSourceTest&) {}, 1, 5},
            {"server set never started", 1, 3, [](LocationSourceTest&) {}, 3, 1},
            {"server set partly initialised", 1, 1, [&](LocationSourceTest& t) { states({t.e}, DeviceState::Initialising); }, 3, 6},
            {"back to an initialised console set; node devices never started", 3, 1,
             [&](LocationSourceTest& t) {
                 t.f->registry.m_bStructureInitDone = true;
                 states({t.a, t.b}, DeviceState::Initialised);
                 // Beside a and b Initialised, c is NotUpdatable and d Failed, and the change back
                 // to source 1 is still expected to give 3.
                 states({t.c}, DeviceState::NotUpdatable);
                 states({t.d}, DeviceState::Failed);
             },
             1, 3},
            {"back to the network view of that set: its node devices take part", 3, 1,
             [&](LocationSourceTest& t) {
                 t.f->registry.m_bStructureInitDone = true;
                 // h1 and h2 keep InitWaiting from the reset in the loop. The case name ties the
                 // expected 5 to their taking part in source 2's view.
                 states({t.a, t.b, t.c, t.d}, DeviceState::Initialised);
             },
             2, 5},
            {"back to a console set with a device loaded", 3, 1,
             [&](LocationSourceTest& t) {
                 t.f->registry.m_bStructureInitDone = true;
                 states({t.a, t.b, t.c}, DeviceState::Initialised);
                 // Unlike the earlier case back to source 1, c is Initialised and d is Loaded, and
                 // the expected state is 5 rather than 3.
                 states({t.d}, DeviceState::Loaded);
             },
             1, 5},
            {"back to a server set that was initialised", 1, 3,
             [&](LocationSourceTest& t) {
                 t.f->registry.m_bServerInitDone = true;
                 // With m_bServerInitDone set and e Initialised, returning to source 3 keeps state
                 // 3. Compare the third case, where the same change from state 3 gives 1.
                 states({t.e}, DeviceState::Initialised);
             },
             3, 3},
        };
        for (const Case& k : cases) {
            Choose(k.from);
            dlg->SetState(k.state, true);
            // The flags and all seven devices are reset in every pass, so a case sees only its own
            // setup and not what earlier cases left behind.
            f->registry.m_bStructureInitDone = false;
            f->registry.m_bServerInitDone = false;
            states({a, b, c, d, e, h1, h2}, DeviceState::InitWaiting);
            k.setup(*this);
            Choose(k.to);
            QVERIFY2(dlg->GetState(true) == k.expected,
                     qPrintable(QString("%1: state %2").arg(k.name).arg(dlg->GetState(true))));
        }
    }

    // In state 5 the rows end with the check states the list gives them; the rows of the refill
    // are replaced by those of "show all", the tree images stay.
    void refillWhilePausedEndsWithTheListsOwnChecks()
    {
        // The set-up is done on source 3 and then source 1 is chosen, so the refill of the console
        // set happens while the state is 5.
        Choose(3);
        f->registry.m_bStructureInitDone = true;
        a->m_nState = DeviceState::Succeeded;  // per-processor answer: checked by the list
        b->m_nState = DeviceState::Initialised;
        c->m_nState = DeviceState::Loaded;
        d->m_nState = DeviceState::Initialised;
        dlg->SetState(5, true);
        Choose(1);
        QCOMPARE(dlg->GetState(true), 5);
        QVERIFY(Listed() == AllShown());
        QCOMPARE(dlg->m_UpdateList.FindRow(a), 0);
        QVERIFY(dlg->m_UpdateList.IsChecked(0));   // though 809
        QVERIFY(!dlg->m_UpdateList.IsChecked(dlg->m_UpdateList.FindRow(b)));  // short answer: unchecked
        // Every lift's tree item keeps the update image through the refill.
        for (LiftDevice* lift : {a, b, c, d})
            QCOMPARE(dlg->m_Tree.ItemImage(dlg->m_Tree.ItemById(lift->m_hItem)), dlg->m_Tree.m_nImgUpdate);
    }

    void unexpectedStateShowsItsBoxAfterTheLock()
    {
        Choose(1);
        dlg->SetState(7, true);
        // Only the boxes raised by this one source change are counted.
        boxes->lockFree.clear();
        Choose(2);  // the same set: the state stays 7
        QCOMPARE(boxes->Texts().back(), std::string("Неизвестное состояние при смене стукруры расположения"));
        // Exactly one box is raised, and it is shown while the state lock is free.
        QCOMPARE(boxes->lockFree, std::vector<bool>{true});
        // Even after the unexpected-state box, the rows equal the full set of shown devices.
        QVERIFY(Listed() == AllShown());  // "show all" refills the list all the same
    }

    // A right click only opens the popup: whatever was selected stays, and so do the rows.
    void rightClickKeepsTheSelectionAndTheList()
    {
        Choose(1);
        struct Case {
            const char* selected;  // left-clicked first; null: nothing
            const char* rightClicked;
        };
        // The cases cover no selection, a selection different from the clicked item, and a right
        // click on the selected item itself.
        const Case cases[] = {{nullptr, "дом 2"}, {"улица Мира", "Садовая"}, {"Арбат", "Арбат"}};
        for (const Case& c : cases) {
            // Command 104 clears the selection and lists every shown device, so each case starts
            // from the same list.
            dlg->OnTreeCommand(104);
            Settle();
            if (c.selected) Click(Find(dlg->m_Tree, c.selected));
            const std::vector<Device*> before = Listed();
            const QList<QTreeWidgetItem*> selection = dlg->m_Tree.selectedItems();
            QTreeWidgetItem* target = Find(dlg->m_Tree, c.rightClicked);
            QVERIFY(target);
            // Through the window as the window system delivers it, popup included.
            QStringList popup;
            QTimer::singleShot(0, [&] {
                auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
                if (!menu) return;
                for (QAction* action : menu->actions())
                    if (action->data().toInt() == 107) popup << action->text();
                menu->close();
            });
            // The press goes through the window handle, whose coordinates are the dialog's. The
            // item's centre is therefore mapped from viewport to dialog coordinates.
            const QPoint at = dlg->m_Tree.viewport()->mapTo(dlg, dlg->m_Tree.visualItemRect(target).center());
            QTest::mousePress(dlg->windowHandle(), Qt::RightButton, {}, at);
            QTest::mouseRelease(dlg->windowHandle(), Qt::RightButton, {}, at);
            Settle();
            QVERIFY2(popup == QStringList{"Свернуть"}, c.rightClicked);
            QVERIFY2(dlg->m_Tree.selectedItems() == selection, c.rightClicked);
            QVERIFY2(Listed() == before, c.rightClicked);
            // Collapsing through the menu's command must leave the rows as they were, just as
            // opening the menu did.
            dlg->OnTreeCommand(107);
            Settle();
            QVERIFY2(Listed() == before, c.rightClicked);
        }
    }

    // In state 3 the start button is on exactly while some row is checked, however the rows
    // and their checks came about.
    void startButtonFollowsTheCheckedRows()
    {
        Choose(1);
        dlg->SetState(3, true);
        Settle();
        struct Step {
            const char* what;
            std::function<void()> act;
            bool enabled;
        };
        CUpdateList& list = dlg->m_UpdateList;
        // The steps share one list and run in order, so each expected value depends on the checks
        // that earlier steps left.
        const std::vector<Step> steps = {
            {"the rows as listed", [] {}, true},
            {"clear all", [&] { QTest::mouseClick(dlg->m_btnClearAll, Qt::LeftButton); }, false},
            {"one row checked by the user",
             [&] { list.model()->setData(list.model()->index(1, 0), Qt::Checked, Qt::CheckStateRole); }, true},
            {"sorted by status", [&] { list.OnHdnItemclick(4); }, true},
            {"that row unchecked again",
             [&] {
                 // All rows are scanned because sorting may have moved the row that was checked by
                 // index 1 in the earlier step.
                 for (int r = 0; r < list.RowCount(); ++r)
                     if (list.IsChecked(r)) list.model()->setData(list.model()->index(r, 0), Qt::Unchecked, Qt::CheckStateRole);
             },
             false},
            {"select all", [&] { QTest::mouseClick(dlg->m_btnSelectAll, Qt::LeftButton); }, true},
            {"a house whose lift unit comes unchecked", [&] { Click(Find(dlg->m_Tree, "дом 2")); }, false},
            {"select all there", [&] { QTest::mouseClick(dlg->m_btnSelectAll, Qt::LeftButton); }, true},
            {"a street with a checked row", [&] { Click(Find(dlg->m_Tree, "улица Мира")); }, true},
            {"clear all there", [&] { QTest::mouseClick(dlg->m_btnClearAll, Qt::LeftButton); }, false},
            {"all shown again", [&] { dlg->OnTreeCommand(104); }, true},
        };
        for (const Step& step : steps) {
            step.act();
            Settle();
            QVERIFY2(dlg->m_btnStart->isEnabled() == step.enabled, step.what);
        }
    }

    void treeImagesAndStaleIds()
    {
        Choose(1);
        // The tree item id is taken while source 1's tree is built. After the change to source 2,
        // the same id no longer names any of the new tree's items.
        const uint64_t item = a->m_hItem;
        QVERIFY(item != 0);
        dlg->PostTreeImage(item, dlg->m_Tree.m_nImgUpdate);
        Settle();
        QCOMPARE(dlg->m_Tree.ItemImage(dlg->m_Tree.ItemById(item)), dlg->m_Tree.m_nImgUpdate);
        Choose(2);
        // Posting an update image for an id from the earlier tree must not mark any item of the
        // new one. Items whose text starts with "Адрес" are left out of the check.
        dlg->PostTreeImage(item, dlg->m_Tree.m_nImgUpdate);  // an id of the earlier tree
        Settle();
        for (QTreeWidgetItemIterator it(&dlg->m_Tree); *it; ++it)
            QVERIFY((*it)->text(0).startsWith("Адрес") || dlg->m_Tree.ItemImage(*it) != dlg->m_Tree.m_nImgUpdate);
    }
};

QTEST_MAIN(LocationSourceTest)
#include "test_location_source.moc"
