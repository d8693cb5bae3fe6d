/*
 * Holds the device list's rows for a Qt view. Each row keeps its device pointer, an image index
 * and eight cell texts, and a map from device to row serves FindRow. AddTasks builds the rows
 * through MakeRow, then inserts every accepted row inside a single beginInsertRows and
 * endInsertRows pair, so views see one insertion. data serves the display texts, the column-0 icon
 * and, when enabled, a plain-text tool tip from the device's description. SetText and SetImage
 * change one cell and signal only that index and role.
 */
#include "LoadListModel.h"

#include "AppLogs.h"
#include "Device.h"
#include "HubDevice.h"
#include "LiftDevice.h"

#include <QApplication>
#include <QStyle>
#include <QTextDocument>

namespace {
struct Column {
    const char* heading;
    int width;
};
// Headings with widths in template-font pixels, which FontPixelsX scales to the current font.
constexpr Column kColumnsOf[LoadListModel::kColumns] = {
    {"Устр-во", 52},  {"Адрес", 90},   {"Статус исполнения", 276}, {"Иници-я", 54},
    {"И-я стр", 54},  {"Очистка", 56}, {"Загрузка", 58},           {"Активация", 68},
};

QString Description(const Device* device)
{
    // The kind picks the concrete class for the static cast; other kinds have no description.
    switch (device->m_nKind.load()) {
    case DeviceKind::Lift: return QString::fromStdString(static_cast<const LiftDevice*>(device)->GetDescription());
    case DeviceKind::Dvn:
    case DeviceKind::Frm:
    case DeviceKind::Monoblock:
        return QString::fromStdString(static_cast<const HubDevice*>(device)->GetDescription());
    default: return {};
    }
}
}  // namespace

LoadListModel::LoadListModel(QObject* parent) : QAbstractTableModel(parent)
{
    // The pictures of the six row images: standard ones, in the order of their indices.
    QStyle* style = QApplication::style();
    // Six icons, one for each Image value; data checks the index against this array.
    m_images = {style->standardIcon(QStyle::SP_FileIcon), style->standardIcon(QStyle::SP_FileDialogInfoView),
                style->standardIcon(QStyle::SP_MessageBoxCritical), style->standardIcon(QStyle::SP_DialogApplyButton),
                style->standardIcon(QStyle::SP_BrowserReload), style->standardIcon(QStyle::SP_MessageBoxWarning)};
}

int LoadListModel::rowCount(const QModelIndex& parent) const
{
    // A flat table: a valid parent has no child rows.
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

int LoadListModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : kColumns; }

// A column out of range gets a width of 0.
int LoadListModel::ColumnWidth(int column) { return column >= 0 && column < kColumns ? kColumnsOf[column].width : 0; }

QVariant LoadListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || section >= kColumns) return {};
    if (role == Qt::DisplayRole) return QString::fromUtf8(kColumnsOf[section].heading);
    if (role == Qt::TextAlignmentRole) return QVariant::fromValue(Qt::AlignLeft | Qt::AlignVCenter);
    return {};
}

QVariant LoadListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= static_cast<int>(m_rows.size())) return {};
    const Row& row = m_rows[static_cast<size_t>(index.row())];
    switch (role) {
    case Qt::DisplayRole: return row.texts[static_cast<size_t>(index.column())];
    case Qt::DecorationRole:
        // Only column 0 shows the image, and an index outside 0 to 5 shows none.
        if (index.column() == 0 && row.image >= 0 && row.image < static_cast<int>(m_images.size()))
            return m_images[static_cast<size_t>(row.image)];
        return {};
    case Qt::ToolTipRole:
        if (!m_bToolTips) return {};
        try {
            // Device texts are plain text, also in a tool tip.
            const QString text = Description(row.device);
            if (text.isEmpty()) return {};
            // The conversion escapes markup and keeps spaces and line breaks, so the text is not
            // read as rich text.
            return Qt::convertFromPlainText(text, Qt::WhiteSpacePre);
        } catch (...) {
            CountCaught(50);
            return {};
        }
    default: return {};
    }
}

bool LoadListModel::MakeRow(Device* device, Row& row)
{
    // Counted before any check, so a call refused for a null device also uses up the limit: the
    // 32,768th call and every later one fail.
    ++m_nRows;
    if (m_nRows > kMaxRows || device == nullptr) return false;
    row.device = device;
    row.image = kImgInitial;
    row.texts[0] = QString::fromStdString(device->GetTypeName());
    switch (device->m_nKind.load()) {
    case DeviceKind::Lift:
    case DeviceKind::Dvn:
    case DeviceKind::Frm:
    case DeviceKind::Monoblock:
        row.texts[1] = QString::fromStdString(device->GetAddressText());
        row.texts[2] = QString::fromStdString(device->GetStateName());
        // Step columns 3 to 7 start as a dash; devices of other kinds keep only their type name,
        // and their other cells stay empty.
        for (int c = 3; c < kColumns; ++c) row.texts[static_cast<size_t>(c)] = QStringLiteral("-");
        break;
    default: break;
    }
    return true;
}

std::vector<int> LoadListModel::AddTasks(const std::vector<Device*>& devices)
{
    std::vector<int> indices;
    std::vector<Row> made;
    indices.reserve(devices.size());
    made.reserve(devices.size());
    for (Device* device : devices) {
        Row row;
        bool ok = false;
        try {
            ok = MakeRow(device, row);
        } catch (...) {
        }
        if (!ok) {
            CountCaught(60);
            indices.push_back(-1);
            continue;
        }
        // The index the row will have after insertion, counting existing rows plus rows made
        // earlier in this call. Example: with 10 rows and the devices A, null and B, A gets 10,
        // null gets -1 and B gets 11.
        indices.push_back(static_cast<int>(m_rows.size() + made.size()));
        made.push_back(std::move(row));
    }
    // Nothing is announced when every device was refused.
    if (made.empty()) return indices;
    const int first = static_cast<int>(m_rows.size());
    beginInsertRows({}, first, first + static_cast<int>(made.size()) - 1);
    for (Row& row : made) {
        // emplace keeps the first entry for a device added twice, so FindRow returns that device's
        // earliest row.
        m_rowOf.emplace(row.device, static_cast<int>(m_rows.size()));
        m_rows.push_back(std::move(row));
    }
    endInsertRows();
    return indices;
}

// A batch of one device; front is its row index, or -1.
int LoadListModel::AddTask(Device* device) { return AddTasks({device}).front(); }

int LoadListModel::FindRow(const Device* key) const
{
    const auto it = m_rowOf.find(key);
    return it == m_rowOf.end() ? -1 : it->second;
}

Device* LoadListModel::ItemData(int row) const
{
    return row >= 0 && row < static_cast<int>(m_rows.size()) ? m_rows[static_cast<size_t>(row)].device : nullptr;
}

QString LoadListModel::Text(int row, int column) const
{
    if (row < 0 || row >= static_cast<int>(m_rows.size()) || column < 0 || column >= kColumns) return {};
    return m_rows[static_cast<size_t>(row)].texts[static_cast<size_t>(column)];
}

bool LoadListModel::SetText(int row, int column, const QString& text)
{
    if (row < 0 || row >= static_cast<int>(m_rows.size()) || column < 0 || column >= kColumns) return false;
    QString& cell = m_rows[static_cast<size_t>(row)].texts[static_cast<size_t>(column)];
    // An unchanged text emits nothing.
    if (cell == text) return true;
    cell = text;
    const QModelIndex at = index(row, column);
    Q_EMIT dataChanged(at, at, {Qt::DisplayRole});
    return true;
}

int LoadListModel::Image(int row) const
{
    return row >= 0 && row < static_cast<int>(m_rows.size()) ? m_rows[static_cast<size_t>(row)].image : -1;
}

bool LoadListModel::SetImage(int row, int image)
{
    if (row < 0 || row >= static_cast<int>(m_rows.size())) return false;
    // Any image value is stored; data shows nothing for a value outside the icon array.
    m_rows[static_cast<size_t>(row)].image = image;
    const QModelIndex at = index(row, 0);
    Q_EMIT dataChanged(at, at, {Qt::DecorationRole});
    return true;
}
