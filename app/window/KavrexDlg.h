#pragma once
#include "LoadList.h"
#include "RunState.h"
#include "RunWindow.h"
#include "TreeUserStruct.h"
#include "UpdateList.h"
#include "DeviceMap.h"

#include <QDialog>
#include <QIcon>
#include <QSize>

#include <atomic>
#include <cstdint>
#include <memory>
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
class CUpdateRun;
class Device;
struct FirmwareSelection;
struct NetItemData;

// The main window: the location tree, the update list, the device list, the run controls and
// the status line.
class CKavrexDlg : public QDialog, public RunWindow {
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
    // The finish button's caption once pressed.
    static constexpr const char* kFinishingCaption = "Идёт завершение...";
    // How long the shutdown waits for the page threads.
    static constexpr int kPageThreadsBoundMs = 10000;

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

public:
    // ---- End of the location source and location tree. ----

    // Program state and run control.
    static std::string GetStateName(int32_t state);
    static std::string GetStateCaption(int32_t state);
    int32_t GetState(bool lock) const { return m_state.GetState(lock); }
    // Applies a state change on the window's thread (sent from other threads); the caller that
    // already holds the program-state lock passes lock false. 1, or 0 when it could not be sent.
    int ChangeState(int32_t state, bool lock);
    int OnChangeState(int32_t state, bool lock, int32_t running = -1);
    void SetState(int32_t state, bool lock);
    void ApplyStateUi(int32_t oldState, int32_t newState);
    void UpdateStartButton();
    int CountNvramCompat();
    void OnBnClickedStart();
    void OnBnClickedReport();
    void OnCbnSelchangeThreads();
    // Enter in the busy box: the typed number becomes the box's selection, and so the limit.
    void OnThreadsEntered();
    void OnBnClickedErasePage();
    void OnBnClickedActivate();
    void OnBnClickedLiftUnits();
    void OnBnClickedNodeDevices();
    void OnBnClickedSelectAll();
    void OnBnClickedClearAll();
    void OnBnClickedNvramOff();
    // The display filter of the current run; callable on any thread.
    bool IsShown(const Device* device) const;

    // RunWindow: posts from any thread, never blocking.
    void PostTaskCell(const Device* key, const std::string& text, int column) override;
    void PostTaskImage(const Device* key, int image) override;
    int ErrorImage() const override { return m_LoadList.m_nImgError; }
    bool IsIgnoreNvramChecked() const override { return m_state.m_bIgnoreNvram.load(); }
    int SuccessImage() const override { return m_LoadList.m_nImgSuccess; }
    int AttentionImage() const override { return m_LoadList.m_nImgAttention; }
    int UpdateImage() const override { return m_Tree.m_nImgUpdate; }
    void PostUpdateRows(const FirmwareSelection* selection, Device* device) override;
    void PostTreeImage(uint64_t item, int image) override;
    void PostUpdateCheck(Device* device, bool checked) override;
    void PostStartCaption(const std::string& text) override;
    void PostDisableStart() override;
    void PostStateRequest(const StateRequest& request) override;
    void PostEnableSourceBox() override;
    void PostSortByStatus() override;
    void PostShowAll() override;
    void UpdateStatusLine() override;
    std::string BuildReport() override;
    void ShowEndMessage(const std::string& text) override;
    void PostReport(const std::string& text) override;
    void PostClose() override;

    // The status text of the shown devices; any thread, reads only the records.
    std::string StatusLine();

    // Handlers of the posted messages (window's thread).
    int OnTaskImage(const Device* key, int image);
    int OnTaskCell(const Device* key, const std::string& text, int column);
    int OnAddUpdateRows(const FirmwareSelection* entries, Device* device);
    int OnTreeImage(uint64_t item, int image);
    int OnStartCaption(const std::string& text);
    int OnUpdateCheck(Device* device, bool checked);
    int OnResultObtained(const std::string& text);
    int OnStateRequest(const StateRequest& request);
    int OnReport(const std::string& text);
    // The worker has ended the run after a close request: the window closes now.
    int OnWorkerClosed();

    RunState m_state;
    std::unique_ptr<CUpdateRun> m_pRun;  // made by the set-up when the application exists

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
    // A control whose captions would not fit at this font takes a narrower face.
    void FitCaptions();
    void OnSize(int cx, int cy);
    void OnAbout();
    void OnClose();
    void ConnectRunHandlers();
    // The update start of state 3, entered and left with the program-state lock held.
    void StartUpdate(std::unique_lock<std::mutex>& state, std::vector<std::string>& boxes);
    void ClosingNotice();
    // Refuses further close requests while the worker ends the run.
    bool m_bClosePending = false;
    void ApplyMinimumSize();
    void PlaceStatusBar();

    bool m_bInitDone = false;
    bool m_bShown = false;
};
