/*
 * Holds the update list's rows as a vector of Row, each with eight texts, a check flag and a
 * Device record, behind a flat QAbstractTableModel. Rows arrive only in batches through AppendRows
 * and leave all at once through Clear. m_nChecked is updated by AppendRows, SetChecked and Clear,
 * so CheckedCount needs no scan. SortRows reorders the rows by a comparison of their records and
 * moves persistent indexes, so selection and the current index follow their rows.
 */
#include "UpdateListModel.h"

#include "StableMergeSort.h"

#include <numeric>

namespace {
struct Column {
    const char* title;
    int width;
};
// Widths are in the units the view converts with FontPixelsX, not in pixels.
const Column kColumnTable[UpdateListModel::kColumns] = {
    {"Устройство", 72},        {"Адрес", 90},           {"NVRam", 46},         {"Режим", 44},
    {"Статус исполнения", 210}, {"Текущая версия", 96}, {"Новая версия", 82}, {"Дата", 68},
};
}  // namespace

QString UpdateListModel::ColumnTitle(int column)
{
    return column >= 0 && column < kColumns ? QString::fromUtf8(kColumnTable[column].title) : QString();
}

int UpdateListModel::ColumnWidth(int column)
{
    return column >= 0 && column < kColumns ? kColumnTable[column].width : 0;
}

int UpdateListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(m_rows.size()); }

int UpdateListModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : kColumns; }

QVariant UpdateListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || !Valid(index.row()) || index.column() >= kColumns) return {};
    const Row& row = m_rows[size_t(index.row())];
    if (role == Qt::DisplayRole) return row.texts[size_t(index.column())];
    // Only column 0 reports a check state, so only that column shows a box.
    if (role == Qt::CheckStateRole && index.column() == 0) return row.checked ? Qt::Checked : Qt::Unchecked;
    return {};
}

bool UpdateListModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    // Check boxes are the only editable part; texts change only through SetText.
    if (role != Qt::CheckStateRole || !index.isValid() || index.column() != 0 || !Valid(index.row())) return false;
    // Any value other than Qt::Checked, a partial check included, unchecks the row.
    SetChecked(index.row(), value.toInt() == Qt::Checked);
    return true;
}

QVariant UpdateListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole) return ColumnTitle(section);
    return {};
}

Qt::ItemFlags UpdateListModel::flags(const QModelIndex& index) const
{
    if (!index.isValid()) return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
    if (index.column() == 0) f |= Qt::ItemIsUserCheckable;
    return f;
}

int UpdateListModel::AppendRows(std::vector<Row> rows)
{
    const int first = int(m_rows.size());
    // An empty batch emits no signal and returns the index the next row would get.
    if (rows.empty()) return first;
    beginInsertRows({}, first, first + int(rows.size()) - 1);
    // The counter is updated before insertion, so it is already correct when endInsertRows
    // notifies views.
    for (const Row& row : rows) m_nChecked += row.checked ? 1 : 0;
    m_rows.insert(m_rows.end(), std::make_move_iterator(rows.begin()), std::make_move_iterator(rows.end()));
    endInsertRows();
    return first;
}

void UpdateListModel::Clear()
{
    // Clearing an empty model emits no modelReset signal.
    if (m_rows.empty()) return;
    beginResetModel();
    m_rows.clear();
    m_nChecked = 0;
    endResetModel();
}

Device* UpdateListModel::ItemData(int row) const { return Valid(row) ? m_rows[size_t(row)].data : nullptr; }

QString UpdateListModel::Text(int row, int column) const
{
    return Valid(row) && column >= 0 && column < kColumns ? m_rows[size_t(row)].texts[size_t(column)] : QString();
}

void UpdateListModel::SetText(int row, int column, const QString& text)
{
    if (!Valid(row) || column < 0 || column >= kColumns) return;
    QString& cell = m_rows[size_t(row)].texts[size_t(column)];
    // An unchanged text emits nothing, so no itemChanged follows.
    if (cell == text) return;
    cell = text;
    const QModelIndex at = index(row, column);
    Q_EMIT dataChanged(at, at, {Qt::DisplayRole});
}

bool UpdateListModel::IsChecked(int row) const { return Valid(row) && m_rows[size_t(row)].checked; }

void UpdateListModel::SetChecked(int row, bool checked)
{
    // Skipping an unchanged check keeps m_nChecked exact; counting the same check twice would
    // drift the total.
    if (!Valid(row) || m_rows[size_t(row)].checked == checked) return;
    m_rows[size_t(row)].checked = checked;
    m_nChecked += checked ? 1 : -1;
    const QModelIndex at = index(row, 0);
    Q_EMIT dataChanged(at, at, {Qt::CheckStateRole});
}

void UpdateListModel::SortRows(const std::function<int(Device*, Device*)>& compare)
{
    if (m_rows.size() < 2) return;
    Q_EMIT layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    // Sorts row indexes, so the comparison sees the Device records and each Row is moved only
    // once.
    std::vector<int> order(m_rows.size());
    std::iota(order.begin(), order.end(), 0);
    StableMergeSort(order, [&](int a, int b) { return compare(m_rows[size_t(a)].data, m_rows[size_t(b)].data); });

    std::vector<Row> sorted;
    sorted.reserve(m_rows.size());
    std::vector<int> newRowOf(m_rows.size());
    for (size_t i = 0; i < order.size(); ++i) {
        // Maps each old row to its new row. Example: order {2,0,1} gives newRowOf {1,2,0}, because
        // old row 2 becomes row 0.
        newRowOf[size_t(order[i])] = int(i);
        sorted.push_back(std::move(m_rows[size_t(order[i])]));
    }
    m_rows = std::move(sorted);

    // The persistent indexes still carry the old row numbers until changePersistentIndexList
    // replaces them.
    const QModelIndexList before = persistentIndexList();
    QModelIndexList after;
    after.reserve(before.size());
    for (const QModelIndex& at : before)
        after.push_back(index(newRowOf[size_t(at.row())], at.column()));
    changePersistentIndexList(before, after);
    Q_EMIT layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}
