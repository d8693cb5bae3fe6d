/*
 * Stands in for the run window of the run core. The constructor registers this object through
 * SetTaskWindow and the destructor unregisters it, so it must live until the run stops posting.
 * Cell, image, row and tree posts only bump posts. Other posts are dropped, and either PostReport
 * or PostClose sets reported.
 */
#pragma once
// For the run-core benches: a window port that takes every post and drops it, and the
// run-state atomics the window would own.
#include "RunWindow.h"

#include <atomic>
#include <string>

class BenchRunWindow : public RunWindow {
public:
    explicit BenchRunWindow(RunState& state) : m_state(state) { SetTaskWindow(this); }
    ~BenchRunWindow() override { SetTaskWindow(nullptr); }
    void PostTaskCell(const Device*, const std::string&, int) override { ++posts; }
    void PostTaskImage(const Device*, int) override { ++posts; }
    int ErrorImage() const override { return 1; }
    bool IsIgnoreNvramChecked() const override { return true; }
    int SuccessImage() const override { return 2; }
    int AttentionImage() const override { return 3; }
    int UpdateImage() const override { return 4; }
    void PostUpdateRows(const FirmwareSelection*, Device*) override { ++posts; }
    void PostTreeImage(uint64_t, int) override { ++posts; }
    void PostUpdateCheck(Device*, bool) override {}
    void PostStartCaption(const std::string&) override {}
    void PostDisableStart() override {}
    // The only post with an effect: the request is applied at once, on the posting thread, to the
    // RunState passed to the constructor, which must outlive this object.
    void PostStateRequest(const StateRequest& r) override { m_state.ApplyRequest(r, true); }
    void PostEnableSourceBox() override {}
    void PostSortByStatus() override {}
    void PostShowAll() override {}
    void UpdateStatusLine() override {}
    std::string BuildReport() override { return std::string(); }
    void ShowEndMessage(const std::string&) override {}
    void PostReport(const std::string&) override { reported = true; }
    void PostClose() override { reported = true; }

    std::atomic<long> posts{0};
    std::atomic<bool> reported{false};

private:
    RunState& m_state;
};
