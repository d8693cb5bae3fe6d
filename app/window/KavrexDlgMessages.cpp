/*
 * The RunWindow posting side of the window: each Post method may be called from worker threads and
 * queues a lambda through the UI bridge, so that the matching On handler runs later on the
 * window's thread. PostToWindow holds a QPointer to the window, so a message still queued when the
 * window is destroyed is dropped instead of reaching a dead object. Posts carry Device pointers
 * and copies of their strings. Handlers look the row up again and skip a device no longer listed.
 * Handlers return 1 and count exceptions instead of letting them out, as do the Post methods
 * wrapped in try.
 */
#include "KavrexDlg.h"

#include "AppLogs.h"
#include "Device.h"
#include "Report.h"
#include "UiBridge.h"

#include <QPointer>
#include <QComboBox>
#include <QPushButton>
#include <QStatusBar>

namespace {
// Runs fn on the window's thread while the window still exists; dropped otherwise.
template <class Fn>
void PostToWindow(CKavrexDlg* window, Fn fn)
{
    // Without a bridge the call does nothing: the message is lost, not kept for later.
    UiBridge* bridge = GetUiBridge();
    if (!bridge) return;
    QPointer<CKavrexDlg> guard(window);
    // The guard is tested when the lambda runs on the window's thread, not when it is queued, so a
    // window destroyed in between is caught.
    bridge->Post([guard, fn = std::move(fn)]() mutable {
        if (CKavrexDlg* w = guard.data()) fn(*w);
    });
}
}  // namespace

void CKavrexDlg::PostTaskImage(const Device* key, int image)
{
    try {
        PostToWindow(this, [key, image](CKavrexDlg& w) { w.OnTaskImage(key, image); });
    } catch (...) {
        CountCaught(18);
    }
}

void CKavrexDlg::PostTaskCell(const Device* key, const std::string& text, int column)
{
    try {
        // The text is captured by value, because the caller's string may be gone by the time the
        // handler runs.
        PostToWindow(this, [key, text, column](CKavrexDlg& w) { w.OnTaskCell(key, text, column); });
    } catch (...) {
        CountCaught(22);
    }
}

void CKavrexDlg::PostUpdateRows(const FirmwareSelection* entries, Device* device)
{
    try {
        PostToWindow(this, [entries, device](CKavrexDlg& w) { w.OnAddUpdateRows(entries, device); });
    } catch (...) {
        CountCaught(24);
    }
}

void CKavrexDlg::PostTreeImage(uint64_t item, int image)
{
    try {
        PostToWindow(this, [item, image](CKavrexDlg& w) { w.OnTreeImage(item, image); });
    } catch (...) {
        CountCaught(28);
    }
}

void CKavrexDlg::PostStartCaption(const std::string& text)
{
    try {
        PostToWindow(this, [text](CKavrexDlg& w) { w.OnStartCaption(text); });
    } catch (...) {
        CountCaught(122);
    }
}

void CKavrexDlg::PostUpdateCheck(Device* device, bool checked)
{
    try {
        PostToWindow(this, [device, checked](CKavrexDlg& w) { w.OnUpdateCheck(device, checked); });
    } catch (...) {
        CountCaught(141);
    }
}

int CKavrexDlg::OnTaskImage(const Device* key, int image)
{
    try {
        const int row = m_LoadList.FindRow(key);
        if (row >= 0) m_LoadList.SetRowImage(row, image);
    } catch (...) {
        CountCaught(19);
    }
    return 1;
}

int CKavrexDlg::OnTaskCell(const Device* key, const std::string& text, int column)
{
    try {
        const QString value = QString::fromStdString(text);
        LoadListModel& rows = m_LoadList.Model();
        const int row = rows.FindRow(key);
        // Only the status column, 2, is mirrored into the update list, where it lives in column 4.
        // Any other column touches the load list only: column 1 with text "x" sets one cell, and
        // column 2 with "x" sets up to two.
        const int updateRow = column == 2 ? m_UpdateList.FindRow(key) : -1;
        // Nothing to do when both cells the text goes to already show it.
        const bool loadSame = row < 0 || rows.Text(row, column) == value;
        // A list that does not hold the device counts as already showing the text, so a key listed
        // in neither list returns at once.
        const bool updateSame = updateRow < 0 || m_UpdateList.ItemText(updateRow, 4) == text;
        if (loadSame && updateSame) return 1;
        if (row >= 0) rows.SetText(row, column, value);
        // The load-list cell is written even when only the update cell differed; the update list
        // is written and resorted only when its own cell changed.
        if (updateRow >= 0 && !updateSame) {
            m_UpdateList.SetItemText(updateRow, 4, text);
            m_UpdateList.ResortIfByStatus();
        }
    } catch (...) {
        CountCaught(23);
    }
    return 1;
}

int CKavrexDlg::OnAddUpdateRows(const FirmwareSelection* entries, Device* device)
{
    try {
        // The list only reads the selection.
        m_UpdateList.AddDevice(const_cast<FirmwareSelection*>(entries), device);
    } catch (...) {
        CountCaught(25);
    }
    return 1;
}

int CKavrexDlg::OnTreeImage(uint64_t item, int image)
{
    try {
        m_Tree.SetItemImage(item, image);
    } catch (...) {
        CountCaught(29);
    }
    return 1;
}

int CKavrexDlg::OnStartCaption(const std::string& text)
{
    try {
        m_btnStart->setText(QString::fromStdString(text));
    } catch (...) {
        CountCaught(123);
    }
    return 1;
}

int CKavrexDlg::OnUpdateCheck(Device* device, bool checked)
{
    try {
        const int row = m_UpdateList.FindRow(device);
        if (row >= 0) m_UpdateList.SetChecked(row, checked);
    } catch (...) {
        CountCaught(142);
    }
    return 1;
}

int CKavrexDlg::OnResultObtained(const std::string& text)
{
    try {
        if (m_StatusBar) {
            // repaint paints the bar at once rather than at the next paint event, so the line
            // shows even while the window's thread stays busy.
            m_StatusBar->showMessage(QString::fromStdString(text));
            m_StatusBar->repaint();
        }
    } catch (...) {
        CountCaught(40);
    }
    return 1;
}

void CKavrexDlg::PostDisableStart()
{
    PostToWindow(this, [](CKavrexDlg& w) { w.m_btnStart->setEnabled(false); });
}

void CKavrexDlg::PostStateRequest(const StateRequest& request)
{
    PostToWindow(this, [request](CKavrexDlg& w) { w.OnStateRequest(request); });
}

void CKavrexDlg::PostEnableSourceBox()
{
    PostToWindow(this, [](CKavrexDlg& w) {
        // The state is read with its lock when the message is handled, not when it was posted, so
        // the box is enabled only if the run is still paused at that moment.
        const int32_t s = w.GetState(true);
        if (s == static_cast<int32_t>(ProgramState::LoadPaused) || s == static_cast<int32_t>(ProgramState::InitPaused))
            w.m_cbSource->setEnabled(true);
    });
}

void CKavrexDlg::PostSortByStatus()
{
    PostToWindow(this, [](CKavrexDlg& w) { w.m_UpdateList.SortByStatus(); });
}

void CKavrexDlg::PostShowAll()
{
    PostToWindow(this, [](CKavrexDlg& w) { w.OnShowAll(); });
}

void CKavrexDlg::UpdateStatusLine()
{
    try {
        const std::string text = StatusLine();
        // The line is built on the caller's thread from the records; only the finished text
        // crosses threads, and an empty text posts nothing.
        if (text.empty()) return;
        PostToWindow(this, [text](CKavrexDlg& w) { w.OnResultObtained(text); });
    } catch (...) {
        CountCaught(35);
    }
}

void CKavrexDlg::PostReport(const std::string& text)
{
    PostToWindow(this, [text](CKavrexDlg& w) { w.OnReport(text); });
}

void CKavrexDlg::PostClose()
{
    // OnClose runs on the window's thread, where it may end the dialog.
    PostToWindow(this, [](CKavrexDlg& w) { w.OnClose(); });
}
