/*
 * Shows devices and the firmware chosen for them as rows of an UpdateListModel, and lets the user
 * sort and inspect those rows. AddDevice turns one device's FirmwareSelection into a main row
 * whose record is the device itself, plus processor rows whose records are link records from
 * LinkFor, and appends them to the model in one batch. A header click flips that column's
 * direction in the static s_sortAscending and re-sorts through the model's stable merge sort,
 * using CompareItems. Mouse moves set m_strTip for the cell under the pointer and remember that
 * cell in the static s_nLastRow and s_nLastColumn, so the tip is rebuilt only when the cell
 * changes. Tips appear only after Init, which turns on mouse tracking and m_bToolTip.
 */
#include "UpdateList.h"

#include "AppLogs.h"
#include "DialogUnits.h"
#include "DeviceRegistry.h"
#include "FirmwareEntry.h"
#include "GridLines.h"
#include "HubDevice.h"
#include "KavrexException.h"
#include "LiftDevice.h"
#include "LinkToDevice.h"
#include "Text.h"

#include <QHeaderView>
#include <QMouseEvent>
#include <QTextDocument>
#include <QToolTip>

// Static, so the direction of each column is shared by every CUpdateList and kept between sorts; a
// column that has never been clicked is absent and counts as descending in CompareItems.
std::map<int, bool> CUpdateList::s_sortAscending;
// -1 matches no real cell, so the next move over any cell builds its tip anew.
int CUpdateList::s_nLastRow = -1;
int CUpdateList::s_nLastColumn = -1;

namespace {
// Lines end in "\r\n", which TipHtml turns into line breaks of the column 3 tip.
constexpr const char* kModeLegend =
    "Руч.: обновляется в ручную, с помощью Qelvoa,\r\n"
    "Авт.: прошивки для обновления в новом формате\r\n"
    "Сов.: режим совместимости с прошивками в старом формате";

QString Q(const std::string& text) { return QString::fromStdString(text); }

// AddDevice gives these kinds rows starting from slot 1, and OnMouseMove shows their HubDevice
// description.
bool IsHubKind(DeviceKind kind)
{
    return kind == DeviceKind::Dvn || kind == DeviceKind::Frm || kind == DeviceKind::Monoblock;
}

// A link record stands for its target device.
Device* Target(Device* record)
{
    // A link whose m_pDevice is null yields null; CompareItems then calls the pair equal, and
    // OnMouseMove leaves the tip as it is.
    if (record && record->m_nKind.load() == DeviceKind::Link) return static_cast<LinkToDevice*>(record)->m_pDevice;
    return record;
}

bool IsManualType(int32_t type) { return type == 27 || type == 20 || type == 18; }

QString ModeText(const LiftDevice& lift)
{
    // Answer format 3 decides before the type does, so a manual type with format 3 still shows
    // "Авт.".
    if (lift.m_info.m_nAnswerFormat.load() == 3) return QStringLiteral("Авт.");
    return IsManualType(lift.m_info.m_nType) ? QStringLiteral("Руч.") : QStringLiteral("Сов.");
}

// Lift units by their four numbers, node devices by three and a fourth 0.
std::array<int32_t, 4> AddressKey(const UpdatableDevice& device)
{
    if (device.m_nKind.load() == DeviceKind::Lift) {
        const LiftAddress& a = device.m_info.m_liftAddress;
        // std::array compares element by element, so lift units sort by SubNet, then UM, Slot and
        // Addr. A node with the same first three numbers sorts before its units: {1,2,3,0} is less
        // than {1,2,3,5}.
        return {a.SubNet, a.UM, a.Slot, a.Addr};
    }
    const HubAddress& a = device.m_info.m_hubAddress;
    return {a.SubNet, a.UM, a.Slot, 0};
}

template <class T>
int Sign(const T& a, const T& b)
{
    // Works for any type with < and >, such as the address arrays and the version values, and
    // folds the result to -1, 0 or 1.
    return a > b ? 1 : (a < b ? -1 : 0);
}

// Plain text: device texts never render as rich text; "\r\n" breaks as one line end, and a
// tip breaks only there.
QString TipHtml(const QString& text)
{
    QString plain = text;
    plain.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    // convertFromPlainText escapes markup characters, so a description shows literally;
    // WhiteSpacePre keeps runs of spaces and breaks lines only at "\n".
    return Qt::convertFromPlainText(plain, Qt::WhiteSpacePre);
}
}  // namespace

// The model has the view as its QObject parent, so it is deleted with the view.
CUpdateList::CUpdateList(QWidget* parent) : QTreeView(parent), m_pModel(new UpdateListModel(this))
{
    setModel(m_pModel);
    // Emptied or re-sorted, a cell holds another device: its tip is made anew.
    connect(m_pModel, &QAbstractItemModel::modelReset, this, &CUpdateList::ForgetTipCell);
    connect(m_pModel, &QAbstractItemModel::layoutChanged, this, &CUpdateList::ForgetTipCell);
    // itemChanged fires for inserted rows and changed cells only; sorting (layoutChanged) and
    // clearing (modelReset) do not emit it.
    connect(m_pModel, &QAbstractItemModel::rowsInserted, this, [this] { Q_EMIT itemChanged(); });
    connect(m_pModel, &QAbstractItemModel::dataChanged, this, [this] { Q_EMIT itemChanged(); });
}

CUpdateList::~CUpdateList() = default;

// Can run more than once: UniqueConnection keeps a single header connection, and the tip setup
// runs only while m_bToolTip is still false.
void CUpdateList::Init(CKavrexDlg*)
{
    try {
        // Report view: flat rows, whole-row selection, no automatic sorting.
        setRootIsDecorated(false);
        setItemsExpandable(false);
        setUniformRowHeights(true);
        setAllColumnsShowFocus(true);
        setSortingEnabled(false);
        setSelectionBehavior(QAbstractItemView::SelectRows);
        ShowGridLines(*this);
        header()->setSectionsClickable(true);
        header()->setStretchLastSection(false);
        header()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        // ColumnWidth gives widths in the units FontPixelsX converts, so the columns scale with
        // the font.
        for (int c = 0; c < UpdateListModel::kColumns; ++c) header()->resizeSection(c, FontPixelsX(UpdateListModel::ColumnWidth(c)));
        connect(header(), &QHeaderView::sectionClicked, this, &CUpdateList::OnHdnItemclick, Qt::UniqueConnection);
        ForgetTipCell();
        if (!m_bToolTip) {
            viewport()->setMouseTracking(true);
            // This text stands until a move over a cell sets the tip for that cell.
            m_strTip = QStringLiteral("Здесь могла быть ваша реклама!");
            m_bToolTip = true;
        }
    } catch (...) {
        CountCaught(67);
    }
}

// Emplacing a null entry first does the lookup and reserves the key in one step; AddLink runs only
// when the (device, slot) pair was new. When the registry pointer differs from the indexed one,
// the index is rebuilt from a snapshot of the new registry's devices.
LinkToDevice* CUpdateList::LinkFor(Device* device, int32_t slot)
{
    CDeviceRegistry* registry = GetRegistry();
    // Thrown before any row is appended, because AddDevice appends only after its loop; its catch
    // counts the error and returns -1.
    if (!registry) throw KavrexException("no registry");
    if (registry != m_pLinkRegistry) {
        // Links are made only here, so one walk finds those of an earlier list and the
        // index stays complete from then on.
        m_links.clear();
        for (const auto& entry : registry->m_devices.Snapshot())
            if (entry.second->m_nKind.load() == DeviceKind::Link) {
                auto* link = static_cast<LinkToDevice*>(entry.second);
                m_links.emplace(std::make_pair(link->m_pDevice, link->m_nProcessor), link);
            }
        m_pLinkRegistry = registry;
    }
    auto [it, made] = m_links.emplace(std::make_pair(device, slot), nullptr);
    if (made) it->second = registry->AddLink(device, slot);
    return it->second;
}

// Slot 0 is used only for lifts; hubs start at slot 1. Example: a lift with entries at slots 0 and
// 2 gives a main row for slot 0 with the device as record, then a processor row "type CPU 2" whose
// record is the link for slot 2.
int CUpdateList::AddDevice(FirmwareSelection* selection, Device* device)
{
    try {
        // Counts every call, including those that return -1 or throw.
        ++m_nAddCount;
        if (!selection || !device) return -1;
        const FirmwareSelection& entries = *selection;
        const DeviceKind kind = device->m_nKind.load();
        const bool lift = kind == DeviceKind::Lift;
        if (!lift && !IsHubKind(kind)) return -1;
        // This cast relies on the kind check just above.
        auto* updatable = static_cast<UpdatableDevice*>(device);
        const LiftUpdateInfo& info = updatable->m_info;
        const int firstSlot = lift ? 0 : 1;

        int toAdd = 0;
        for (int i = firstSlot; i < int(FirmwareSelection::kSlots); ++i)
            if (entries[size_t(i)]) ++toAdd;
        // Nothing is appended when no slot in range has an entry.
        if (toAdd == 0) return -1;
        // The limit counts the rows present, so emptying the list makes room again.
        if (m_pModel->rowCount() + toAdd > kMaxRows) throw KavrexException("Превышено максимальное кол-во элементов");

        const QString address = Q(device->GetAddressText());
        const QString typeName = Q(device->GetTypeName());
        const int32_t format = info.m_nAnswerFormat.load();
        // When this is true, main rows are labelled "type CPU n": for lifts with answer format 3,
        // or for hubs on platform 2.
        const bool perProcessor = lift ? format == 3 : info.m_nPlatform == 2;
        // Hubs and format-3 lifts show the version of each CPU; other lifts show a single
        // GetVersion.
        const bool cpuVersions = !lift || format == 3;
        const bool notUpdatable = device->m_nState.load() == DeviceState::NotUpdatable;
        const QString cpuFormat = QStringLiteral("%1 CPU %2");

        std::vector<UpdateListModel::Row> rows;
        int lastMain = -1;  // in `rows`
        for (int i = firstSlot; i < int(FirmwareSelection::kSlots); ++i) {
            const FirmwareEntry* entry = entries[size_t(i)];
            if (!entry) continue;
            UpdateListModel::Row row;
            auto& t = row.texts;
            // Slots 0 and 1 always give a main row with the device as record, so a lift with
            // entries at both slots gets two main rows. A later slot also gives one when no main
            // row exists yet; for example, a hub whose first entry is at slot 2.
            if (i == 0 || i == 1 || lastMain < 0) {
                t[0] = perProcessor ? cpuFormat.arg(typeName).arg(i) : typeName;
                t[1] = address;
                if (lift) {
                    const auto& liftDevice = static_cast<const LiftDevice&>(*device);
                    if (info.m_bNvram.load()) t[2] = QStringLiteral("Вкл.");
                    t[3] = ModeText(liftDevice);
                } else {
                    t[3] = QStringLiteral("Авт.");
                }
                t[4] = Q(device->GetStateName());
                t[5] = Q(cpuVersions ? info.GetCpuVersion(i).m_version.ToString() : info.GetVersion().ToString());
                row.data = device;
                // Main rows of lifts start checked only with answer format 3; main rows of hubs
                // always start checked.
                row.checked = lift ? format == 3 : true;
                lastMain = int(rows.size());
            } else {
                t[0] = cpuFormat.arg(typeName).arg(i);
                t[1] = address;
                t[3] = QStringLiteral("Авт.");
                t[5] = Q(info.GetCpuVersion(i).m_version.ToString());
                row.data = LinkFor(device, i);
                row.checked = !notUpdatable;
                // When the device is NotUpdatable, its processor rows start unchecked, and so does
                // the most recent main row.
                if (notUpdatable) rows[size_t(lastMain)].checked = false;
            }
            t[6] = Q(entry->m_version.ToString());
            t[7] = Q(entry->m_strDate);
            rows.push_back(std::move(row));
        }
        // A single AppendRows call emits one rowsInserted signal, and therefore one itemChanged,
        // for all the device's rows.
        const int first = m_pModel->AppendRows(std::move(rows));
        // Turns the offset within the batch into a model row. Example: with 10 rows present and
        // the main row at offset 0, the result is 10.
        return lastMain < 0 ? -1 : first + lastMain;
    } catch (...) {
        CountCaught(159);
    }
    // Reached only after an exception was caught.
    return -1;
}

int CUpdateList::RowCount() const { return m_pModel->rowCount(); }

Device* CUpdateList::ItemData(int row) const { return m_pModel->ItemData(row); }

std::string CUpdateList::ItemText(int row, int column) const { return m_pModel->Text(row, column).toStdString(); }

void CUpdateList::SetItemText(int row, int column, const std::string& text)
{
    m_pModel->SetText(row, column, Q(text));
}

bool CUpdateList::IsChecked(int row) const { return m_pModel->IsChecked(row); }

void CUpdateList::SetChecked(int row, bool checked) { m_pModel->SetChecked(row, checked); }

void CUpdateList::DeleteAllItems()
{
    m_pModel->Clear();
}

std::vector<Device*> CUpdateList::GetCheckedDevices() const
{
    std::vector<Device*> checked;
    try {
        for (int row = 0; row < m_pModel->rowCount(); ++row) {
            try {
                // An error on one row is counted, and the loop goes on with the next row.
                if (m_pModel->IsChecked(row)) checked.push_back(m_pModel->ItemData(row));
            } catch (...) {
                CountCaught(56);
            }
        }
    } catch (...) {
        CountCaught(48);
    }
    return checked;
}

// Linear scan by record pointer that returns the first match. For a processor row, the key must be
// its link record, not the device.
int CUpdateList::FindRow(const Device* key) const
{
    try {
        for (int row = 0; row < m_pModel->rowCount(); ++row)
            if (m_pModel->ItemData(row) == key) return row;
    } catch (...) {
        CountCaught(65);
    }
    return -1;
}

void CUpdateList::HitTest(const QPoint& point, int& row, int& column) const
{
    row = -1;
    column = -1;
    try {
        // The column is set even when the row stays -1, for example below the last row or over the
        // check box.
        column = header()->logicalIndexAt(point.x());
        const QModelIndex at = indexAt(point);
        if (!at.isValid()) return;
        // The first column's label starts after its check box.
        if (at.column() == 0) {
            // Builds the option the item delegate would use, so the style places the label after
            // the check indicator. A point left of the label (the check box) gives row -1, and no
            // tip shows there.
            QStyleOptionViewItem option;
            initViewItemOption(&option);
            option.rect = visualRect(at);
            option.features |= QStyleOptionViewItem::HasCheckIndicator | QStyleOptionViewItem::HasDisplay;
            option.text = at.data().toString();
            const QRect label = style()->subElementRect(QStyle::SE_ItemViewItemText, &option, this);
            if (point.x() < label.left()) return;
        }
        row = at.row();
    } catch (...) {
        CountCaught(69);
    }
}

void CUpdateList::ForgetTipCell()
{
    s_nLastRow = -1;
    s_nLastColumn = -1;
}

void CUpdateList::OnHdnItemclick(int column)
{
    // For a new column, operator[] inserts false, which is negated to true, so the first click
    // sorts ascending and the next one descending.
    s_sortAscending[column] = !s_sortAscending[column];
    m_nSortColumn = column;
    SortBy(column);
}

void CUpdateList::SortBy(int column)
{
    // CompareItems reads the direction from s_sortAscending at each comparison, so clicks change
    // it before this sort runs.
    m_pModel->SortRows([column](Device* a, Device* b) { return CompareItems(a, b, column); });
}

void CUpdateList::ResortIfByStatus()
{
    // m_nSortColumn starts at 1 and changes only on a header click; SortByStatus sorts without
    // changing it.
    if (m_nSortColumn == UpdateListModel::kStatusColumn) SortBy(UpdateListModel::kStatusColumn);
}

void CUpdateList::SortByStatus() { SortBy(UpdateListModel::kStatusColumn); }

int CUpdateList::ModeRank(const LiftDevice& lift)
{
    // Ranks: 0 for a manual type, 1 for other types with format 2 or below, 2 for any format above
    // 2; ascending order by column 3 puts manual rows first.
    if (lift.m_info.m_nAnswerFormat.load() > 2) return 2;
    return IsManualType(lift.m_info.m_nType) ? 0 : 1;
}

// Link records are compared through their targets, so a processor row sorts like its device. Pairs
// that compare 0 keep their row order under StableMergeSort, and columns 0, 6, 7 and any other
// column leave the order unchanged.
int CUpdateList::CompareItems(Device* firstRecord, Device* secondRecord, int column)
{
    Device* first = Target(firstRecord);
    Device* second = Target(secondRecord);
    if (!first || !second) return 0;
    const auto dir = s_sortAscending.find(column);
    const bool ascending = dir != s_sortAscending.end() && dir->second;
    // Columns 2 and 3 compare only when both targets are lifts; any pair that includes a hub gives
    // 0.
    const bool lifts = first->m_nKind.load() == DeviceKind::Lift && second->m_nKind.load() == DeviceKind::Lift;
    // dynamic_cast gives null for a target that is not an UpdatableDevice, and columns 1 and 5
    // then give 0.
    auto* a = dynamic_cast<UpdatableDevice*>(first);
    auto* b = dynamic_cast<UpdatableDevice*>(second);
    int result = 0;
    switch (column) {
    case 1:
        if (!a || !b) return 0;
        result = Sign(AddressKey(*a), AddressKey(*b));
        break;
    case 2:
        if (!lifts) return 0;
        // Each side is 0 or 1, so the result is -1, 0 or 1; ascending order puts rows with NVRam
        // off first.
        result = int(a->m_info.m_bNvram.load() != 0) - int(b->m_info.m_bNvram.load() != 0);
        break;
    case 3:
        if (!lifts) return 0;
        result = ModeRank(static_cast<LiftDevice&>(*a)) - ModeRank(static_cast<LiftDevice&>(*b));
        break;
    case 4: {
        const auto sa = int32_t(first->m_nState.load());
        const auto sb = int32_t(second->m_nState.load());
        result = Sign(sa, sb);
        if (!ascending) result = -result;
        const auto attention = int32_t(DeviceState::NeedsAttention);
        // This returns before the direction is applied, so rows in NeedsAttention come first in
        // both directions. Example: attention against any other state gives -1 whether the sort is
        // ascending or descending.
        if ((sa == attention) != (sb == attention)) return sa == attention ? -1 : 1;
        return result;
    }
    case 5:
        if (!a || !b || a->m_info.m_nActivePage.load() >= 3) return 0;
        result = Sign(a->m_info.GetVersion(), b->m_info.GetVersion());
        break;
    default: return 0;
    }
    // A descending sort, or a column that has never been clicked, negates the result.
    return ascending ? result : -result;
}

bool CUpdateList::viewportEvent(QEvent* event)
{
    if (event->type() == QEvent::MouseMove) {
        auto* move = static_cast<QMouseEvent*>(event);
        OnMouseMove(move->position().toPoint(), move->globalPosition().toPoint());
    } else if (event->type() == QEvent::ToolTip) {
        // The cell's tip, set by the last move; an empty one shows nothing.
        auto* help = static_cast<QHelpEvent*>(event);
        int row = -1, column = -1;
        HitTest(help->pos(), row, column);
        if (m_bToolTip && row >= 0 && !m_strTip.isEmpty())
            QToolTip::showText(help->globalPos(), TipHtml(m_strTip), viewport());
        else
            QToolTip::hideText();
        // Returning true keeps QTreeView's own tooltip handling from running, so only the cell tip
        // appears.
        return true;
    } else if (event->type() == QEvent::Leave) {
        // Forgetting the cell means that re-entering the same cell builds its tip again.
        ForgetTipCell();
        QToolTip::hideText();
    }
    return QTreeView::viewportEvent(event);
}

void CUpdateList::OnMouseMove(const QPoint& point, const QPoint& global)
{
    CDeviceRegistry* registry = GetRegistry();
    // Does nothing before Init, or while the registry's m_osvi.dwMajorVersion is below 6.
    if (!m_bToolTip || (registry && registry->m_osvi.dwMajorVersion < 6)) return;
    int row = -1, column = -1;
    try {
        HitTest(point, row, column);
    } catch (...) {
        CountCaught(1);
    }
    if (row == -1) {
        QToolTip::hideText();
        // Returns without updating the remembered cell, so moving back onto that same cell does
        // not rebuild its tip.
        return;
    }
    if (row != s_nLastRow || column != s_nLastColumn) {
        if (column >= 2) {
            // Of columns 2 and above, only column 3 has a tip, the mode legend; the empty tip of
            // the other columns hides any tip on show.
            m_strTip = column == 3 ? QString::fromUtf8(kModeLegend) : QString();
            if (m_strTip.isEmpty()) QToolTip::hideText();
        } else {
            Device* device = Target(m_pModel->ItemData(row));
            // Returns before the cell is remembered, so the next move over this cell tries again.
            if (!device) return;
            try {
                const DeviceKind kind = device->m_nKind.load();
                if (IsHubKind(kind))
                    m_strTip = Q(static_cast<HubDevice*>(device)->GetDescription());
                else if (kind == DeviceKind::Lift)
                    m_strTip = Q(static_cast<LiftDevice*>(device)->GetDescription());
                // The tip shows as soon as the pointer enters the cell, without waiting for the
                // ToolTip event.
                if (IsHubKind(kind) || kind == DeviceKind::Lift)
                    QToolTip::showText(global, TipHtml(m_strTip), viewport());
            } catch (...) {
                CountCaught(10);
            }
        }
    }
    // The cell is remembered even for a record that is neither a hub nor a lift, in which case
    // m_strTip keeps its previous text.
    s_nLastRow = row;
    s_nLastColumn = column;
}
