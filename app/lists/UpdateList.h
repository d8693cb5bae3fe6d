#pragma once
#include <QTreeView>

#include <string>
#include <vector>

class CKavrexDlg;
class Device;
struct FirmwareSelection;

// The update list (control 1009): the firmware offered to the devices in view, one main row
// per device and one row per further processor; its check boxes choose what is updated.
class CUpdateList : public QTreeView {
    Q_OBJECT
public:
    explicit CUpdateList(QWidget* parent = nullptr);

    void Init(CKavrexDlg* owner);
    // The rows of one device; the index of the last main row added, or -1.
    int AddDevice(FirmwareSelection* entries, Device* device);
    void DeleteAllItems();
    // Item data of every checked row, in row order (processor rows give their link records).
    std::vector<Device*> GetCheckedDevices() const;
    // First row whose item data is key, or -1.
    int FindRow(const Device* key) const;
    int RowCount() const;
    Device* ItemData(int row) const;
    std::string ItemText(int row, int column) const;
    void SetItemText(int row, int column, const std::string& text);
    bool IsChecked(int row) const;
    void SetChecked(int row, bool checked);
    void ResortIfByStatus();
    void SortByStatus();

Q_SIGNALS:
    // A row was added, changed or had its check box changed.
    void itemChanged();
};
