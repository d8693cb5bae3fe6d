#pragma once
#include <string>

// A new private file (mode 0600, unique name) in a folder, removed when the object goes
// unless it was kept. Valid() is false when it could not be made (the last system error says why).
class TempFile {
public:
    // `dir` empty: the system's temporary folder ($TMPDIR, else /tmp).
    TempFile(const std::string& dir, const std::string& prefix);
    ~TempFile();
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

    bool Valid() const { return !m_path.empty(); }
    const std::string& Path() const { return m_path; }
    // Moves the file to `target` (replacing it) and keeps it there.
    bool RenameTo(const std::string& target);
    void Remove();

private:
    std::string m_path;
};
