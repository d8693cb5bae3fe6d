// The update list: the rows and check boxes a device gets, the row limit, sorting by column.
#include "DialogUnits.h"
#include "LinkToDevice.h"
#include "RegistryFixture.h"
#include "UpdateList.h"

#include <QHeaderView>
#include <QMouseEvent>
#include <QStyleOptionViewItem>
#include <QToolTip>
#include <QtTest>

#include <algorithm>

namespace {
// One expected row of the list: its column texts, its check state and whether its record is a link
// record.
struct ExpectedRow {
    QStringList texts;  // the eight columns
    bool checked;
    bool link;  // the row stands for a link record of the device
};

// ItemText returns std::string, so each of the kColumns cells is converted for comparison with
// QStringList.
QStringList RowTexts(const CUpdateList& list, int row)
{
    QStringList texts;
    for (int c = 0; c < UpdateListModel::kColumns; ++c) texts << QString::fromStdString(list.ItemText(row, c));
    return texts;
}

// The Device pointer of each row in display order, used to compare row orders before and after a
// sort.
std::vector<Device*> Records(const CUpdateList& list)
{
    std::vector<Device*> out;
    for (int r = 0; r < list.RowCount(); ++r) out.push_back(list.ItemData(r));
    return out;
}

// The tool tip on screen, or null.
QWidget* ShownTip()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->inherits("QTipLabel") && w->isVisible()) return w;
    return nullptr;
}

// Counts the logged error lines that contain the text anywhere in them.
int ErrorLinesWith(const TestLogs& logs, const std::string& text)
{
    int n = 0;
    for (const auto& line : logs.ErrorLines())
        if (line.find(text) != std::string::npos) ++n;
    return n;
}
}  // namespace

class UpdateListTest : public QObject {
    Q_OBJECT
    std::unique_ptr<RegistryFixture> f;
    // The list under test, rebuilt for every test slot.
    std::unique_ptr<CUpdateList> list;

private Q_SLOTS:
    // s_sortAscending is static and outlives any list, so it is cleared here. Otherwise sort
    // directions from an earlier test would carry over, and the sort tests expect the first click
    // on a column to sort ascending.
    void init()
    {
        f = std::make_unique<RegistryFixture>();
        list = std::make_unique<CUpdateList>();
        list->Init(nullptr);
        CUpdateList::s_sortAscending.clear();
    }
    // The list goes before the fixture, whose registry owns the records the rows point to.
    void cleanup()
    {
        list.reset();
        f.reset();
    }

    // Header titles, with widths scaled by FontPixelsX so the expected sizes hold at any font.
    void columnsOfTheList()
    {
        const QStringList titles{"Устройство", "Адрес", "NVRam", "Режим", "Статус исполнения", "Текущая версия",
                                 "Новая версия", "Дата"};
        const int widths[] = {72, 90, 46, 44, 210, 96, 82, 68};
        for (int c = 0; c < 8; ++c) {
            QCOMPARE(list->model()->headerData(c, Qt::Horizontal).toString(), titles[c]);
            QCOMPARE(list->header()->sectionSize(c), FontPixelsX(widths[c]));  // the template's widths at this font
        }
    }

    // Each case builds one device, adds it to an emptied list, and checks the return value and
    // every row. The "Новая версия" column shows 2.0.N for the row of slot N in all cases.
    void rowsAndChecksOfOneDevice()
    {
        struct Case {
            const char* name;
            std::function<UpdatableDevice*(RegistryFixture&)> make;
            int result;  // index of the last main row, -1 for none
            std::vector<ExpectedRow> rows;
        };
        const std::vector<Case> cases = {
            {"short answer, manual type",
             [](RegistryFixture& f) {
                 LiftDevice* l = f.Lift({1, 2, 3, 4}, 1, {0});
                 // With this setup the Режим column reads "Руч.". The next case, with type 21,
                 // reads "Сов.".
                 l->m_info.m_nType = 27;
                 l->m_info.m_bNvram = 1;
                 // SetVersion fills "Текущая версия". NVRam shows "Вкл." because m_bNvram is 1.
                 l->m_info.SetVersion(Version() = "1.2.3");
                 return l;
             },
             0,
             {{{"ЖТ", "1:2:3:4", "Вкл.", "Руч.", "Ожидание инициализации", "1.2.3", "2.0.0", "01.02.2024"}, false, false}}},
            {"short answer, other type",
             [](RegistryFixture& f) {
                 LiftDevice* l = f.Lift({1, 2, 3, 5}, 2, {0});
                 l->m_info.m_nType = 21;
                 return l;
             },
             0,
             {{{"ЖТ", "1:2:3:5", "", "Сов.", "Ожидание инициализации", "0.0.0", "2.0.0", "01.02.2024"}, false, false}}},
            {"per-processor answer, slots 2 and 5",
             [](RegistryFixture& f) {
                 // Slots 2 and 5 give two rows: slot 2 is the device itself and slot 5 a link
                 // record. Both are checked.
                 LiftDevice* l = f.Lift({1, 2, 3, 6}, 3, {2, 5});
                 { auto c = l->m_info.GetCpuVersion(2); c.m_version = "1.0.2"; l->m_info.SetCpuVersion(2, c); }
                 { auto c = l->m_info.GetCpuVersion(5); c.m_version = "1.0.5"; l->m_info.SetCpuVersion(5, c); }
                 // Only the first row shows NVRam and status. A link row leaves both empty.
                 l->m_info.m_bNvram = 1;
                 return l;
             },
             0,
             {{{"ЖТ CPU 2", "1:2:3:6", "Вкл.", "Авт.", "Ожидание инициализации", "1.0.2", "2.0.2", "01.02.2024"}, true, false},
              {{"ЖТ CPU 5", "1:2:3:6", "", "Авт.", "", "1.0.5", "2.0.5", "01.02.2024"}, true, true}}},
            {"slots 0 and 1 are both main rows",
             [](RegistryFixture& f) { return f.Lift({1, 2, 3, 7}, 2, {0, 1}); },
             1,
             {{{"ЖТ", "1:2:3:7", "", "Сов.", "Ожидание инициализации", "0.0.0", "2.0.0", "01.02.2024"}, false, false},
              {{"ЖТ", "1:2:3:7", "", "Сов.", "Ожидание инициализации", "0.0.0", "2.0.1", "01.02.2024"}, false, false}}},
            {"node device, slot 0 only", [](RegistryFixture& f) { return f.Hub({1, 2, 9}, {0}); }, -1, {}},
            {"node device on platform 2",
             [](RegistryFixture& f) {
                 HubDevice* h = f.Hub({1, 2, 10}, {0, 1, 3});
                 // On this platform slot 0 of the node device gets no row, and slots 1 and 3
                 // become "ДВН CPU" rows. With slot 0 alone, as in the case above, no row is added
                 // and AddDevice returns -1.
                 h->m_info.m_nPlatform = 2;
                 { auto c = h->m_info.GetCpuVersion(1); c.m_version = "3.0.1"; h->m_info.SetCpuVersion(1, c); }
                 return h;
             },
             0,
             {{{"ДВН CPU 1", "1:2:10", "", "Авт.", "Ожидание инициализации", "3.0.1", "2.0.1", "01.02.2024"}, true, false},
              {{"ДВН CPU 3", "1:2:10", "", "Авт.", "", "0.0.0", "2.0.3", "01.02.2024"}, true, true}}},
            {"not updatable: processor rows and the main row unchecked",
             [](RegistryFixture& f) {
                 LiftDevice* l = f.Lift({1, 2, 3, 8}, 3, {1, 2, 4});
                 // The status shows "Не обновляемая" and every row of the device stays unchecked,
                 // main and link rows alike.
                 l->m_nState = DeviceState::NotUpdatable;
                 return l;
             },
             0,
             {{{"ЖТ CPU 1", "1:2:3:8", "", "Авт.", "Не обновляемая", "0.0.0", "2.0.1", "01.02.2024"}, false, false},
              {{"ЖТ CPU 2", "1:2:3:8", "", "Авт.", "", "0.0.0", "2.0.2", "01.02.2024"}, false, true},
              {{"ЖТ CPU 4", "1:2:3:8", "", "Авт.", "", "0.0.0", "2.0.4", "01.02.2024"}, false, true}}},
        };
        for (const Case& c : cases) {
            list->DeleteAllItems();
            UpdatableDevice* device = c.make(*f);
            // AddDevice takes the device's current selection and returns the index of the last
            // main row it added, or -1 when it added none.
            QCOMPARE(list->AddDevice(device->m_pSelection.load(), device), c.result);
            QVERIFY2(list->RowCount() == int(c.rows.size()), c.name);
            for (int r = 0; r < int(c.rows.size()); ++r) {
                const ExpectedRow& e = c.rows[size_t(r)];
                QVERIFY2(RowTexts(*list, r) == e.texts, qPrintable(QString("%1, row %2: %3").arg(c.name).arg(r).arg(RowTexts(*list, r).join('|'))));
                QVERIFY2(list->IsChecked(r) == e.checked, c.name);
                Device* data = list->ItemData(r);
                // A link row's record is a LinkToDevice pointing back at the device. The registry
                // finds that same record by device and processor.
                if (e.link) {
                    QVERIFY2(data->m_nKind == DeviceKind::Link, c.name);
                    QVERIFY(static_cast<LinkToDevice*>(data)->m_pDevice == device);
                    QVERIFY(f->registry.FindLink(device, static_cast<LinkToDevice*>(data)->m_nProcessor) == data);
                } else {
                    QVERIFY2(data == device, c.name);
                }
            }
        }
        QCOMPARE(f->logs->errors.load(), 0);
    }

    // Slots 1, 2 and 3 give a main row for slot 1 and link records for slots 2 and 3. Three
    // refills must still leave exactly two link records, because later fills reuse the ones
    // already made.
    void linkRecordsAreMadeOncePerProcessor()
    {
        LiftDevice* lift = f->Lift({1, 1, 1, 1}, 3, {1, 2, 3});
        for (int refill = 0; refill < 3; ++refill) {
            list->DeleteAllItems();
            list->AddDevice(lift->m_pSelection.load(), lift);
        }
        int links = 0;
        for (const auto& [id, record] : f->registry.m_devices.Snapshot())
            if (record->m_nKind == DeviceKind::Link) ++links;
        QCOMPARE(links, 2);
        // A second list finds the links the first one made.
        CUpdateList other;
        other.AddDevice(lift->m_pSelection.load(), lift);
        // The second list gets the same link record pointer for row 1 from the registry.
        QCOMPARE(other.ItemData(1), list->ItemData(1));
    }

    void rowLimitCountsTheRowsPresent()
    {
        // Fifteen rows per call: slots 0 and 1 as main rows, the rest as processor rows.
        LiftDevice* wide = f->Lift({1, 1, 1, 2}, 2, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14});
        // Seven rows: slots 0 and 1 as main rows, slots 2 to 6 as processor rows.
        LiftDevice* seven = f->Lift({1, 1, 1, 3}, 2, {0, 1, 2, 3, 4, 5, 6});
        LiftDevice* single = f->Lift({1, 1, 1, 4}, 1, {0});
        // 2184 calls of 15 rows each give 32760 rows.
        for (int i = 0; i < 2184; ++i) list->AddDevice(wide->m_pSelection.load(), wide);
        QCOMPARE(list->RowCount(), 32760);
        // The seven-row device still fits and brings the list to kMaxRows.
        QVERIFY(list->AddDevice(seven->m_pSelection.load(), seven) >= 0);
        QCOMPARE(list->RowCount(), CUpdateList::kMaxRows);
        // The list is full, so the single-row device is refused with -1 and exactly one "Ошибка
        // 159" line is logged.
        QCOMPARE(list->AddDevice(single->m_pSelection.load(), single), -1);
        QCOMPARE(list->RowCount(), CUpdateList::kMaxRows);
        QCOMPARE(ErrorLinesWith(*f->logs, "Ошибка 159"), 1);
        QCOMPARE(f->logs->errors.load(), 1);

        // Emptying makes room again, however many calls came before.
        for (int refill = 0; refill < 40; ++refill) {
            list->DeleteAllItems();
            for (int i = 0; i < 1000; ++i) list->AddDevice(single->m_pSelection.load(), single);
            QCOMPARE(list->RowCount(), 1000);
        }
        QCOMPARE(f->logs->errors.load(), 1);
    }

    // Lift units only: every column's key is then a total preorder, so a correct stable sort
    // must give what std::stable_sort gives with the same comparator.
    void sortByEachColumnTwiceIsStable()
    {
        std::vector<LiftDevice*> lifts;
        const DeviceState states[] = {DeviceState::Initialised, DeviceState::NeedsAttention, DeviceState::Failed,
                                      DeviceState::Initialised, DeviceState::Succeeded, DeviceState::NeedsAttention};
        for (int i = 0; i < 12; ++i) {
            // The address, state, NVRam, type and version cycle with different periods (3, 4, 6,
            // 3, 4 and 5), so every column has ties and the stability check has something to
            // decide. Each lift's second slot, slot 2, adds a link row.
            LiftDevice* l = f->Lift({1, 1 + i % 3, 2, 10 - i % 4}, i % 2 ? 3 : 2, {i % 2 ? 1 : 0, 2});
            l->m_nState = states[i % 6];
            l->m_info.m_bNvram = uint8_t(i % 3 == 0);
            l->m_info.m_nType = i % 4 == 0 ? 27 : 5;
            l->m_info.m_nActivePage = 1;
            l->m_info.SetVersion(Version() = "1." + std::to_string(i % 5) + ".0");
            lifts.push_back(l);
            list->AddDevice(l->m_pSelection.load(), l);
        }
        QVERIFY(list->RowCount() > 12);  // link rows among them
        for (int column = 0; column < 8; ++column) {
            for (bool ascending : {true, false}) {
                // The order before the click is the input to the stable sort, so equal keys must
                // keep their earlier positions.
                std::vector<Device*> expected = Records(*list);
                // The first click on a column stores ascending in s_sortAscending and the second
                // stores descending.
                list->OnHdnItemclick(column);
                QCOMPARE(CUpdateList::s_sortAscending[column], ascending);
                QCOMPARE(list->m_nSortColumn, column);
                // The expected order is computed after the click, so CompareItems runs in the same
                // state the list sorted with.
                std::stable_sort(expected.begin(), expected.end(), [column](Device* a, Device* b) {
                    return CUpdateList::CompareItems(a, b, column) < 0;
                });
                QVERIFY2(Records(*list) == expected, qPrintable(QString("column %1").arg(column)));
            }
        }
    }

    void statusSortKeepsAttentionOnTop()
    {
        const DeviceState codes[] = {DeviceState::Failed, DeviceState::NeedsAttention, DeviceState::Initialised,
                                     DeviceState::Succeeded};
        for (DeviceState code : codes) {
            // The fourth address part is taken from the state code, which keeps the four addresses
            // apart. Slots 1 and 2 give each lift a main row and a link row, eight rows in all.
            LiftDevice* l = f->Lift({1, 1, 1, int(code) % 100}, 3, {1, 2});
            l->m_nState = code;
            list->AddDevice(l->m_pSelection.load(), l);
        }
        // A link row is mapped to its device, so each row reports its device's state and the rows
        // of one device show as a pair.
        auto states = [&] {
            QList<int> out;
            for (Device* d : Records(*list)) {
                if (d->m_nKind == DeviceKind::Link) d = static_cast<LinkToDevice*>(d)->m_pDevice;
                out << int(d->m_nState.load());
            }
            return out;
        };
        list->OnHdnItemclick(4);
        QCOMPARE(states(), (QList<int>{827, 827, 46, 46, 809, 809, 821, 821}));
        QVERIFY(list->ItemData(0)->m_nKind != DeviceKind::Link);  // main row before its link row
        list->OnHdnItemclick(4);
        QCOMPARE(states(), (QList<int>{827, 827, 821, 821, 809, 809, 46, 46}));

        // A status change re-sorts only while the list is sorted by status.
        Device* first = list->ItemData(2);
        first->m_nState = DeviceState::Initialised;
        list->ResortIfByStatus();
        QCOMPARE(states(), (QList<int>{827, 827, 809, 809, 46, 46, 46, 46}));
        // Once sorted by address, a status change does not reorder the list.
        list->OnHdnItemclick(1);
        const auto byAddress = Records(*list);
        first->m_nState = DeviceState::NeedsAttention;
        list->ResortIfByStatus();
        QVERIFY(Records(*list) == byAddress);
        // SortByStatus reorders by status but leaves m_nSortColumn at 1.
        list->SortByStatus();
        QCOMPARE(list->m_nSortColumn, 1);
        QCOMPARE(states().first(), 827);
    }

    void nodeDevicesAreEqualToEverythingByNvramAndMode()
    {
        f->Hub({1, 1, 1}, {1});
        LiftDevice* lift = f->Lift({1, 1, 2, 1}, 1, {0});
        lift->m_info.m_bNvram = 1;
        f->Hub({1, 1, 3}, {1});
        // Only devices with a selection are added, so the fill is the registry's contents that can
        // be listed.
        for (const auto& [id, d] : f->registry.m_devices.Snapshot()) {
            auto* u = dynamic_cast<UpdatableDevice*>(d);
            if (u && u->m_pSelection.load()) list->AddDevice(u->m_pSelection.load(), u);
        }
        const auto before = Records(*list);
        // Node devices compare equal to every row on NVRam and Режим. A stable sort then keeps the
        // fill order after both the ascending and the descending click.
        for (int column : {2, 3})
            for (int click = 0; click < 2; ++click) {
                list->OnHdnItemclick(column);
                QVERIFY(Records(*list) == before);
            }
    }

    void addressSortMixesLiftsAndNodeDevices()
    {
        // The hub's address 1:2:3 compares as 1:2:3:0, so it sorts after 1:2:2:9 and before
        // 1:2:3:1, with its link row right after it.
        HubDevice* hub = f->Hub({1, 2, 3}, {1, 2});  // 1:2:3 and a fourth 0
        LiftDevice* after = f->Lift({1, 2, 3, 1}, 1, {0});
        LiftDevice* before = f->Lift({1, 2, 2, 9}, 1, {0});
        for (UpdatableDevice* d : std::initializer_list<UpdatableDevice*>{after, hub, before})
            list->AddDevice(d->m_pSelection.load(), d);
        list->OnHdnItemclick(1);
        QCOMPARE(list->ItemData(0), static_cast<Device*>(before));
        QCOMPARE(list->ItemData(1), static_cast<Device*>(hub));
        QCOMPARE(static_cast<LinkToDevice*>(list->ItemData(2))->m_pDevice, static_cast<Device*>(hub));
        QCOMPARE(list->ItemData(3), static_cast<Device*>(after));
    }

    void checkedRowsAndRowLookup()
    {
        // Device a gives row 0 (itself) and row 1 (a link), both checked. Device b gives row 2,
        // unchecked.
        LiftDevice* a = f->Lift({1, 1, 1, 1}, 3, {1, 2});
        LiftDevice* b = f->Lift({1, 1, 1, 2}, 1, {0});
        list->AddDevice(a->m_pSelection.load(), a);
        list->AddDevice(b->m_pSelection.load(), b);
        int changes = 0;
        connect(list.get(), &CUpdateList::itemChanged, [&] { ++changes; });
        // The user's click on the check box goes through the model's check state.
        list->model()->setData(list->model()->index(2, 0), Qt::Checked, Qt::CheckStateRole);
        list->SetChecked(0, false);
        QCOMPARE(changes, 2);
        const auto checked = list->GetCheckedDevices();
        QCOMPARE(checked.size(), size_t(2));
        QCOMPARE(checked[0]->m_nKind.load(), DeviceKind::Link);
        QCOMPARE(checked[1], static_cast<Device*>(b));
        // FindRow looks up the row whose record is the pointer given: a link record finds its own
        // row, and null or an unlisted device gives -1.
        QCOMPARE(list->FindRow(a), 0);
        QCOMPARE(list->FindRow(checked[0]), 1);
        QCOMPARE(list->FindRow(b), 2);
        QCOMPARE(list->FindRow(nullptr), -1);
        QCOMPARE(list->FindRow(f->Lift({9, 9, 9, 9}, 1)), -1);
    }

    void toolTipsFollowTheCell()
    {
        f->registry.m_osvi = {6, 0};
        LiftDevice* lift = f->Lift({1, 1, 1, 1}, 1, {0});
        list->AddDevice(lift->m_pSelection.load(), lift);
        list->resize(800, 200);
        list->show();
        QVERIFY(QTest::qWaitForWindowExposed(list.get()));
        // Sends a synthetic mouse move to the viewport at the centre of a cell. A negative row
        // aims instead below the header of that column, at y 150.
        auto moveTo = [&](int column, int row) {
            const QRect cell = list->visualRect(list->model()->index(row, column));
            const QPoint at = row >= 0 ? cell.center() : QPoint(list->header()->sectionPosition(column) + 5, 150);
            QMouseEvent move(QEvent::MouseMove, at, list->viewport()->mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                             Qt::NoModifier);
            QApplication::sendEvent(list->viewport(), &move);
        };
        moveTo(3, 0);
        // The Режим cell of a "Руч." row shows a fixed explanation of that mode.
        QVERIFY(list->ToolTipText().startsWith("Руч.: обновляется в ручную, с помощью Qelvoa,\r\n"));
        moveTo(1, 0);
        // The address cell shows the device's description.
        QCOMPARE(list->ToolTipText(), QString::fromStdString(lift->GetDescription()));
        const QString shown = list->ToolTipText();
        lift->m_info.SetTitle("changed");
        // The list remembers the cell under the mouse and does not re-read the text while the
        // mouse stays on it, so the changed title is not shown.
        moveTo(1, 0);  // the same cell: the text stays
        QCOMPARE(list->ToolTipText(), shown);
        moveTo(5, 0);
        // The "Текущая версия" column has no tool tip.
        QVERIFY(list->ToolTipText().isEmpty());
    }

    // A description breaks only at its own line ends, however long a line.
    void toolTipsKeepTheirLines()
    {
        f->registry.m_osvi = {6, 0};
        LiftDevice* lift = f->Lift({1, 1, 1, 1}, 3, {1, 2});
        lift->m_info.SetTitle("Подъезд 4, лифт 2, пассажирский, 9 остановок, машинное помещение наверху");
        list->AddDevice(lift->m_pSelection.load(), lift);
        list->resize(800, 200);
        list->show();
        QVERIFY(QTest::qWaitForWindowExposed(list.get()));
        const QPoint at = list->visualRect(list->model()->index(0, 1)).center();
        QMouseEvent move(QEvent::MouseMove, at, list->viewport()->mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                         Qt::NoModifier);
        QApplication::sendEvent(list->viewport(), &move);
        QWidget* tip = ShownTip();
        QVERIFY(tip);
        // The description is split only at its own "\r\n" line ends. Its long title line must fit
        // on one line of the tip.
        const QStringList lines = QString::fromStdString(lift->GetDescription()).split("\r\n", Qt::SkipEmptyParts);
        QVERIFY(lines.size() >= 7);
        int widest = 0;
        for (const QString& line : lines) widest = std::max(widest, tip->fontMetrics().horizontalAdvance(line));
        // The tip is at least as wide as its widest line, so no line was wrapped.
        QVERIFY2(tip->width() >= widest, qPrintable(QString("%1 px for a line of %2 px").arg(tip->width()).arg(widest)));
        QToolTip::hideText();
    }

    // The remembered cell is forgotten when another device may stand in it.
    void toolTipFollowsTheRowAfterASortARefillAndALeave()
    {
        f->registry.m_osvi = {6, 0};
        LiftDevice* second = f->Lift({1, 1, 1, 2}, 1, {0});
        LiftDevice* first = f->Lift({1, 1, 1, 1}, 1, {0});
        second->m_info.SetTitle("second");
        first->m_info.SetTitle("first");
        list->resize(800, 200);
        list->show();
        QVERIFY(QTest::qWaitForWindowExposed(list.get()));
        // Five pixels into the address column and five below the top of the viewport, which lands
        // on whatever row is on top.
        const QPoint at(list->header()->sectionViewportPosition(1) + 5, 5);  // the top row's address
        auto tipAtTopRow = [&] {
            QMouseEvent move(QEvent::MouseMove, at, list->viewport()->mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                             Qt::NoModifier);
            QApplication::sendEvent(list->viewport(), &move);
            return list->ToolTipText();
        };
        auto description = [](LiftDevice* d) { return QString::fromStdString(d->GetDescription()); };
        list->AddDevice(second->m_pSelection.load(), second);
        list->AddDevice(first->m_pSelection.load(), first);
        // Before any sort, rows keep insertion order, so `second` is on top.
        QCOMPARE(tipAtTopRow(), description(second));
        list->OnHdnItemclick(1);  // by address: `first` moves to the top
        QCOMPARE(list->ItemData(0), static_cast<Device*>(first));
        // The sort moved another device into the remembered cell, so the tip is read again.
        QCOMPARE(tipAtTopRow(), description(first));
        list->DeleteAllItems();
        list->AddDevice(second->m_pSelection.load(), second);
        // A refill also forgets the remembered cell.
        QCOMPARE(tipAtTopRow(), description(second));
        second->m_info.SetTitle("changed meanwhile");
        QEvent leave(QEvent::Leave);
        // Leaving the viewport forgets the cell, so returning to the same cell reads the changed
        // description.
        QApplication::sendEvent(list->viewport(), &leave);
        QCOMPARE(tipAtTopRow(), description(second));
        QVERIFY(list->ToolTipText().contains("changed meanwhile"));
        QToolTip::hideText();
    }

    // Only a row's label counts as the row: not the first column's check box, nor the space
    // below the rows.
    void hitTestIsOnTheLabelOnly()
    {
        LiftDevice* lift = f->Lift({1, 1, 1, 1}, 3, {1});
        list->AddDevice(lift->m_pSelection.load(), lift);
        list->resize(800, 200);
        list->show();
        QVERIFY(QTest::qWaitForWindowExposed(list.get()));
        // The option copies what the view's delegate uses for the first column, so the style gives
        // the check indicator's and the label's rectangles as drawn.
        const QModelIndex first = list->model()->index(0, 0);
        QStyleOptionViewItem option;
        option.initFrom(list->viewport());
        option.rect = list->visualRect(first);
        option.features = QStyleOptionViewItem::HasCheckIndicator | QStyleOptionViewItem::HasDisplay;
        option.text = first.data().toString();
        option.checkState = Qt::Checked;
        const QRect check = list->style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, list.get());
        const QRect text = list->style()->subElementRect(QStyle::SE_ItemViewItemText, &option, list.get());
        QVERIFY(check.isValid() && text.left() > check.left());
        struct Case {
            const char* where;
            QPoint at;
            int row, column;
        };
        const QRect status = list->visualRect(list->model()->index(0, 4));
        // The check box gives row -1 but still column 0. A point below the last row gives row -1
        // with the column under it.
        const Case cases[] = {
            {"check box", check.center(), -1, 0},
            {"label of the first column", QPoint(text.left() + 2, text.center().y()), 0, 0},
            {"status cell", status.center(), 0, 4},
            {"below the rows", QPoint(status.center().x(), status.bottom() + 40), -1, 4},
        };
        for (const Case& c : cases) {
            // Both outputs start at 7, so a value HitTest never wrote would show up as a mismatch.
            int row = 7, column = 7;
            list->HitTest(c.at, row, column);
            QVERIFY2(row == c.row && column == c.column,
                     qPrintable(QString("%1: row %2, column %3").arg(c.where).arg(row).arg(column)));
        }
    }
};

QTEST_MAIN(UpdateListTest)
#include "test_update_list.moc"
