#pragma once
#include <QAbstractTableModel>
#include <QIcon>

#include <array>
#include <unordered_map>
#include <vector>

class Device;

// The rows of the device list: one per device, its type, address, status and step times.
// Rows are only appended; a row is found by its device in constant time.
class LoadListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    static constexpr int kColumns = 8;
    static constexpr int kMaxRows = 0x7FFF;
    enum Image { kImgInitial = 0, kImgUnused1 = 1, kImgError = 2, kImgSuccess = 3, kImgUnused4 = 4, kImgAttention = 5 };

    explicit LoadListModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    // Appends the devices' rows at once; each gets the index it would get from AddTask, -1 when
    // refused (past the row limit).
    std::vector<int> AddTasks(const std::vector<Device*>& devices);
    int AddTask(Device* device);
    int FindRow(const Device* key) const;
    Device* ItemData(int row) const;
    QString Text(int row, int column) const;
    bool SetText(int row, int column, const QString& text);
    int Image(int row) const;
    bool SetImage(int row, int image);
    // Whether hovering a row shows its device's description.
    void SetToolTips(bool on) { m_bToolTips = on; }

    static int ColumnWidth(int column);

private:
    struct Row {
        Device* device;
        int image;
        std::array<QString, kColumns> texts;
    };
    // The row a device gets, or false when refused.
    bool MakeRow(Device* device, Row& row);

    std::vector<Row> m_rows;
    std::unordered_map<const Device*, int> m_rowOf;
    int m_nRows = 0;  // calls so far, refused ones included: past the limit every call fails
    bool m_bToolTips = true;
    std::array<QIcon, 6> m_images;
};
