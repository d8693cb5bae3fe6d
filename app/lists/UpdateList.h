#pragma once
#include "FirmwareSelection.h"
#include "UpdateListModel.h"

#include <QPoint>
#include <QTreeView>

#include <cstdint>
#include <map>
#include <utility>
#include <vector>

class CDeviceRegistry;
class CKavrexDlg;
class Device;
class LiftDevice;
class LinkToDevice;

// The update list: per device in view, the firmware the catalogue offers for each processor,
// with the user's choice of what the start button updates in the check boxes. Rows are only
// added on the window's thread; the list sorts itself by the clicked column.
class CUpdateList : public QTreeView {
    Q_OBJECT
public:
    // A list control holds at most this many rows.
    static constexpr int kMaxRows = 32767;

    explicit CUpdateList(QWidget* parent = nullptr);
    ~CUpdateList() override;

    // Columns, widths, check boxes, tool tips; the owner is not used.
    void Init(CKavrexDlg* owner);
    // The rows of one device; the index of the last main row added, or -1.
    int AddDevice(FirmwareSelection* entries, Device* device);
    void DeleteAllItems();
    // The records of the checked rows in row order (link records for processor rows).
    std::vector<Device*> GetCheckedDevices() const;
    // Whether at least one row is checked; constant time.
    bool HasCheckedRows() const { return m_pModel->CheckedCount() > 0; }
    int FindRow(const Device* key) const;
    // The cell under a point of the viewport; row -1 off the rows' text.
    void HitTest(const QPoint& point, int& row, int& column) const;
    void OnHdnItemclick(int column);
    static int CompareItems(Device* first, Device* second, int column);
    static int ModeRank(const LiftDevice& lift);
    void ResortIfByStatus();
    void SortByStatus();

    UpdateListModel* Model() const { return m_pModel; }
    int RowCount() const;
    Device* ItemData(int row) const;
    std::string ItemText(int row, int column) const;
    void SetItemText(int row, int column, const std::string& text);
    bool IsChecked(int row) const;
    void SetChecked(int row, bool checked);
    // The text the cell tool tip shows, empty for none.
    QString ToolTipText() const { return m_strTip; }

    int m_nSortColumn = 1;
    int32_t m_nAddCount = 0;  // AddDevice calls since construction

    static std::map<int, bool> s_sortAscending;  // column to direction; absent is false
    static int s_nLastRow;
    static int s_nLastColumn;

Q_SIGNALS:
    // A row was added, or a check box or a cell changed.
    void itemChanged();

protected:
    bool viewportEvent(QEvent* event) override;

private:
    // The link record of a further processor; made once per device and slot.
    LinkToDevice* LinkFor(Device* device, int32_t slot);
    void OnMouseMove(const QPoint& point, const QPoint& global);
    // The next move sets the tip anew, whatever cell it is on.
    void ForgetTipCell();
    void SortBy(int column);

    UpdateListModel* m_pModel;
    bool m_bToolTip = false;
    QString m_strTip;
    // Link records of the registry, indexed once and kept: only this list makes them.
    CDeviceRegistry* m_pLinkRegistry = nullptr;
    std::map<std::pair<const Device*, int32_t>, LinkToDevice*> m_links;
};
