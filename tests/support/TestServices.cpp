#include "TestServices.h"

#include "AppLogs.h"

int RecordingMessageBoxes::Show(const std::string& text, const std::string& caption, unsigned type)
{
    std::lock_guard<std::mutex> g(m_mutex);
    m_boxes.push_back({text, caption, type, false});
    // Queued answers go out in the order they were given; each shown box uses up one of them.
    if (!m_answers.empty()) {
        const int a = m_answers.front();
        m_answers.pop_front();
        return a;
    }
    // The low four bits pick the button set: a yes/no box gets IDYES by default, and any other box
    // gets IDOK.
    const unsigned buttons = type & 0xF;
    return (buttons == MB_YESNO || buttons == MB_YESNOCANCEL) ? IDYES : IDOK;
}

void RecordingMessageBoxes::Post(const std::string& text, const std::string& caption, unsigned type)
{
    std::lock_guard<std::mutex> g(m_mutex);
    // A posted box is only recorded, with the last field true; it takes no queued answer.
    m_boxes.push_back({text, caption, type, true});
}

void RecordingMessageBoxes::Answer(int answer)
{
    std::lock_guard<std::mutex> g(m_mutex);
    m_answers.push_back(answer);
}

std::vector<RecordingMessageBoxes::Box> RecordingMessageBoxes::Boxes() const
{
    std::lock_guard<std::mutex> g(m_mutex);
    return m_boxes;
}

std::vector<std::string> RecordingMessageBoxes::Texts() const
{
    std::vector<std::string> out;
    // Boxes() returns a copy made under the lock, so this loop runs without holding it.
    for (const auto& b : Boxes()) out.push_back(b.text);
    return out;
}

TestLogs::TestLogs()
{
    soc.Open();
    bad.Open();
    // Both logs are opened before they are installed, so the application never writes to a closed
    // log.
    InstallAppLogs(&soc, &bad, &errors);
}

TestLogs::~TestLogs() { InstallAppLogs(nullptr, nullptr, nullptr); }

std::vector<std::string> TestLogs::EventLines() const { return ReadLogLines(soc.FileName(soc.CurrentNumber())); }
std::vector<std::string> TestLogs::ErrorLines() const { return ReadLogLines(bad.FileName(bad.CurrentNumber())); }

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void WriteFile(const std::string& path, const std::string& content)
{
    std::ofstream out(path, std::ios::binary);
    out << content;
}

std::vector<std::string> ReadLogLines(const std::string& path)
{
    std::vector<std::string> lines;
    const std::string all = ReadFile(path);
    size_t pos = 0;
    while (pos < all.size()) {
        size_t end = all.find("\r\n", pos);
        if (end == std::string::npos) end = all.size();
        std::string line = all.substr(pos, end - pos);
        // "dd.mm.yyyy hh:mm.ss " is 20 characters.
        lines.push_back(line.size() >= 20 ? line.substr(20) : line);
        // Skipping two characters passes the CRLF; a last line without one moves pos past the end,
        // which ends the loop.
        pos = end + 2;
    }
    return lines;
}
