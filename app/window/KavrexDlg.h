#pragma once
#include "LoadList.h"
#include "TreeUserStruct.h"
#include "UpdateList.h"
#include "DeviceMap.h"

#include <QDialog>
#include <QIcon>
#include <QSize>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QStatusBar;
class CNodeTreeB;
class CPunct;
class CStreet;
class CHome;
class CPult;
class Device;
struct FirmwareSelection;
struct NetItemData;

// The main window: the location tree, the update list, the device list, the run controls and
// the status line.
class CKavrexDlg : public QDialog {
    Q_OBJECT
public:
    // Control ids of the window, also the widgets' object names "ctl<id>".
    enum ControlId : int {
        IDC_TREE = 1000,
        IDC_LOAD_LIST = 1001,
        IDC_START = 1002,
        IDC_ERASE_PAGE = 1006,
        IDC_UPDATE_LIST = 1009,
        IDC_ACTIVATE = 1010,
        IDC_NVRAM_OFF = 1014,
        IDC_SOURCE = 1022,
        IDC_THREADS = 1024,
        IDC_REPORT = 1026,
        IDC_IGNORE_NVRAM = 1028,
        IDC_SELECT_ALL = 1029,
        IDC_CLEAR_ALL = 1030,
        IDC_LIFT_UNITS = 1031,
        IDC_NODE_DEVICES = 1032,
    };
    // The smallest window, frame included.
    static constexpr int kMinTrackWidth = 794;
    static constexpr int kMinTrackHeight = 550;

    explicit CKavrexDlg(QWidget* parent = nullptr);
    ~CKavrexDlg() override;

    // The set-up; runs once, before the window is first shown. False after a failure.
    bool OnInitDialog();

    // After the window has closed: joins the worker and waits, bounded, for the page threads.
    void Shutdown();

    // The widget of a control id, or null.
    QWidget* Control(int id) const;

    // ---- Location source and location tree: defined in KavrexDlgSource.cpp. ----
    // Connects the tree's and the source box's signals to the handlers below; run once by the
    // constructor.
    void ConnectSourceHandlers();
    void OnCbnSelchangeSource();
    void RefillUpdateList();
    int OnShowAll();
    void OnShowAllDevices();
    void OnTvnSelchangedTree(uint64_t item);
    void OnNMRClickTree(const QPoint& globalPos);
    void OnCollapseAll();
    void OnExpandLevel1();
    void OnExpandLevel2();
    void OnExpandLevel3();
    void ShowDistrict(CPunct* district, int liftSource);
    void ShowStreet(CStreet* street, int liftSource);
    void ShowHouse(CHome* house, int liftSource);
    void ShowSubnet(CPult* subnet);
    void ShowNode(const NetItemData& item);
    void ShowSlot(const NetItemData& item);
    std::vector<uint64_t> GetChildItems(uint64_t item) const;
    void CollapseSubtrees(const std::vector<uint64_t>& items);
    void ExpandItems(const std::vector<uint64_t>& items);
    bool AllAwaitInit() const;
    bool IsSetInitialised() const;
    // The popup's commands (104, 107, 105, 106, 4).
    void OnTreeCommand(int command);

private:
    // RefillUpdateList in a given state; false for a state it does not expect (no box shown).
    bool RefillUpdateListFor(int32_t state);
    void ExpandLevels(int levels);
    void PostLiftsOfHouse(CNodeTreeB* house, int liftSource);
    void PostDevices(const DeviceMap& devices);
    // The program state as the source handler needs it.
    std::mutex& SourceStateLock();
    int32_t SourceCurrentState() const;
    std::string SourceStateName(int32_t state) const;
    void SourceChangeState(int32_t state);
    std::mutex m_sourceStateLock;
    std::atomic<int32_t> m_nSourceState{1};

public:
    // ---- End of the location source and location tree. ----

    // Cross-thread posts (any thread; never block).
    void PostTaskImage(const Device* key, int image);
    void PostTaskCell(const Device* key, const std::string& text, int column);
    void PostUpdateRows(FirmwareSelection* entries, Device* device);
    void PostTreeImage(uint64_t item, int image);
    void PostStartCaption(const std::string& text);
    void PostUpdateCheck(Device* device, int checked);

    // Handlers of the posted messages (window's thread).
    int OnTaskImage(const Device* key, int image);
    int OnTaskCell(const Device* key, const std::string& text, int column);
    int OnAddUpdateRows(FirmwareSelection* entries, Device* device);
    int OnTreeImage(uint64_t item, int image);
    int OnStartCaption(const std::string& text);
    int OnUpdateCheck(Device* device, int checked);
    int OnResultObtained(const std::string& text);

    // The status text of the shown devices (the worker posts it once per pass).
    std::string StatusLine() const;
    int UpdateStatusLine();
    std::string BuildReport() const;

    // The display filter of the current run; callable on any thread.
    bool IsShown(const Device* device) const;
    // State-dependent enabling of button 1002 in state 3.
    void UpdateStartButton();

    QIcon m_hIcon;
    QSize m_rcClient;  // the last client size seen by the layout
    QCheckBox* m_chkActivate;
    QCheckBox* m_chkErasePage;
    CTreeUserStruct m_Tree;
    CUpdateList m_UpdateList;
    QComboBox* m_cbSource;
    CLoadList m_LoadList;
    QPushButton* m_btnNvramOff;
    QComboBox* m_cbThreads;
    QPushButton* m_btnStart;
    QStatusBar* m_StatusBar = nullptr;  // made by the set-up
    QPushButton* m_btnReport;
    QCheckBox* m_chkIgnoreNvram;
    QPushButton* m_btnSelectAll;
    QPushButton* m_btnClearAll;
    QCheckBox* m_chkLiftUnits;
    QCheckBox* m_chkNodeDevices;
    QLabel* m_lblSource;
    QLabel* m_lblThreads;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

public Q_SLOTS:
    void accept() override;
    void reject() override;

private:
    void MergeDeviceMaps();
    void OnSize(int cx, int cy);
    void OnAbout();
    void OnClose();
    void ApplyMinimumSize();
    void PlaceStatusBar();

    bool m_bInitDone = false;
};
