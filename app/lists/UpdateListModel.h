#pragma once
#include <QAbstractTableModel>
#include <QString>

#include <array>
#include <functional>
#include <vector>

class Device;

// The rows of the update list: eight text columns, a check box in the first column and the
// record each row stands for (a device, or the link record of one of its further processors).
// Rows are appended and emptied, never inserted in the middle; only the status column and the
// check boxes change in place.
class UpdateListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    static constexpr int kColumns = 8;
    static constexpr int kStatusColumn = 4;

    struct Row {
        std::array<QString, kColumns> texts;
        Device* data = nullptr;
        bool checked = false;
    };

    explicit UpdateListModel(QObject* parent = nullptr) : QAbstractTableModel(parent) {}

    static QString ColumnTitle(int column);
    static int ColumnWidth(int column);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // Appends the rows in their order; returns the index of the first one.
    int AppendRows(std::vector<Row> rows);
    void Clear();

    Device* ItemData(int row) const;
    QString Text(int row, int column) const;
    void SetText(int row, int column, const QString& text);
    bool IsChecked(int row) const;
    void SetChecked(int row, bool checked);
    // Kept with every change of a check box, so asking costs nothing however long the list.
    int CheckedCount() const { return m_nChecked; }

    // Reorders the rows by a three-way comparison of their records (stable; see StableMergeSort).
    void SortRows(const std::function<int(Device*, Device*)>& compare);

private:
    bool Valid(int row) const { return row >= 0 && row < int(m_rows.size()); }

    std::vector<Row> m_rows;
    int m_nChecked = 0;
};
