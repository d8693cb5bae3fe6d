#pragma once
// The port through which the run core reaches the main window.
//
// Who calls what:
// - The worker thread calls every operation below while a run goes on. The cell, image, row,
//   tree, check-mark, caption, re-sort, source-box, "show all", status-line, close and report
//   posts are posted: they never block, may be called under the program-state or the
//   device-table lock, and are carried out later on the window's thread in the order posted.
// - Page threads and the receive thread call only what TaskWindow has (cells, images, the
//   NVRAM check box).
// - Blocking calls, made by the worker only while it holds no lock: ShowEndMessage (the box
//   asking for the logs, shown on the window's thread; returns at once once the window closes)
//   and BuildReport / UpdateStatusLine, which read the records and the RunState, never a widget.
//
// Conditional posts, applied on the window's thread only while their condition still holds
// there, so that a button pressed in between wins:
// - PostStateRequest: RunState::ApplyRequest decides (e.g. "to 3 only if still 2", with
//   m_bRunning written together with the state);
// - PostEnableSourceBox: the location-source box is enabled only if the state is still 5 or 6.
//
// End of a run: the worker posts the report (PostReport) or, when the close was requested,
// PostClose; only after that does it count as ended. The window joins the worker on its own
// thread (CUpdateRun::JoinWorker), in its close handling at the latest; it never waits for the
// worker inside a handler the worker may be waiting for.
#include "RunState.h"
#include "TaskWindow.h"

#include <cstdint>
#include <string>

class Device;
struct FirmwareSelection;

class RunWindow : public TaskWindow {
public:
    // Columns of the device list that the steps write.
    enum Column { kStatus = 2, kInitTime = 3, kPageInitTime = 4, kEraseTime = 5, kLoadTime = 6, kActivateTime = 7 };

    // Row and tree images of the window's image list.
    virtual int SuccessImage() const = 0;    // m_nImgSuccess
    virtual int AttentionImage() const = 0;  // m_nImgAttention
    virtual int UpdateImage() const = 0;     // m_nImgUpdate

    // The device's rows of the update list, one per chosen processor (the selection belongs to
    // the device record and lives as long as it).
    virtual void PostUpdateRows(const FirmwareSelection* selection, Device* device) = 0;
    // Image and selected image of a tree item (an opaque id; 0 and unknown ids change nothing).
    virtual void PostTreeImage(uint64_t item, int image) = 0;
    // Check state of the update-list row whose item data is the record.
    virtual void PostUpdateCheck(Device* device, bool checked) = 0;
    // Caption of the start button (1002).
    virtual void PostStartCaption(const std::string& text) = 0;
    // The start button (1002) disabled: the run has ended.
    virtual void PostDisableStart() = 0;

    // Conditional change of the program state, see above.
    virtual void PostStateRequest(const StateRequest& request) = 0;
    // The location-source box (1022) enabled, only while the state is still 5 or 6.
    virtual void PostEnableSourceBox() = 0;
    // Re-sorts the update list by its status column.
    virtual void PostSortByStatus() = 0;
    // Shows every device of the current set in the update list.
    virtual void PostShowAll() = 0;

    // The status line of the current pass (built from the records, posted to pane 0).
    virtual void UpdateStatusLine() = 0;
    // The end-of-run report built from the records; worker thread, after the run, no lock held.
    virtual std::string BuildReport() = 0;
    // A box owned by the main window (application caption, OK only); blocks until closed.
    virtual void ShowEndMessage(const std::string& text) = 0;
    // The report dialog with this text (CR LF line ends), shown modally on the window's thread.
    virtual void PostReport(const std::string& text) = 0;
    // The run has ended while the close was requested: the window closes now and joins the worker.
    virtual void PostClose() = 0;
};
