#pragma once
#include "BadLog.h"
#include "MessageBoxes.h"
#include "SocLog.h"
#include "UiBridge.h"

#include <atomic>
#include <deque>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

// Records every box; answers from a script, then with the first button.
class RecordingMessageBoxes : public MessageBoxes {
public:
    struct Box {
        std::string text, caption;
        unsigned type;
        bool posted;
    };
    RecordingMessageBoxes() { SetMessageBoxes(this); }
    ~RecordingMessageBoxes() override { SetMessageBoxes(nullptr); }

    int Show(const std::string& text, const std::string& caption, unsigned type) override;
    void Post(const std::string& text, const std::string& caption, unsigned type) override;
    void Answer(int answer);
    std::vector<Box> Boxes() const;
    std::vector<std::string> Texts() const;

private:
    mutable std::mutex m_mutex;
    std::vector<Box> m_boxes;
    std::deque<int> m_answers;
};

// Runs posted and sent calls at once on the calling thread.
class ImmediateUiBridge : public UiBridge {
public:
    ImmediateUiBridge() { SetUiBridge(this); }
    ~ImmediateUiBridge() override { SetUiBridge(nullptr); }
    void Post(std::function<void()> fn) override { fn(); }
    int Send(std::function<int()> fn) override { return fn(); }
    bool IsGuiThread() const override { return true; }
};

// Opens real logs in the current folder and installs them for the test's lifetime.
class TestLogs {
public:
    TestLogs();
    ~TestLogs();
    CSocLog soc;
    CBadLog bad;
    std::atomic<int32_t> errors{0};
    // Lines of the current files without time stamp and CR LF.
    std::vector<std::string> EventLines() const;
    std::vector<std::string> ErrorLines() const;
};

// Lines of a log file, each without its time stamp and CR LF.
std::vector<std::string> ReadLogLines(const std::string& path);
std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& content);
