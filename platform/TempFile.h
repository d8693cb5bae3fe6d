#pragma once
#include <string>

// A new private file (mode 0600, unique name "<prefix>XXXXXX") in a folder, written only
// through the descriptor that made it and removed when the object goes unless it was kept.
// While the object lives the file carries an exclusive lock, so a sweep of stale files can
// tell it from the leftover of a process that died. Valid() is false when it could not be
// made (the last system error says why).
class TempFile {
public:
    // `dir` empty: the system's temporary folder ($TMPDIR, else /tmp).
    TempFile(const std::string& dir, const std::string& prefix);
    ~TempFile();
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

    bool Valid() const { return !m_path.empty(); }
    const std::string& Path() const { return m_path; }
    // Open for writing at the start of the file; -1 once the file is gone or kept.
    int Descriptor() const { return m_fd; }
    // Moves the file to `target` (replacing it) and keeps it there.
    bool RenameTo(const std::string& target);
    void Remove();

    // A name that "<prefix>XXXXXX" may have made.
    static bool HasPattern(const std::string& name, const std::string& prefix);
    // Deletes the regular file at path unless a live TempFile holds it; true when deleted.
    static bool RemoveIfStale(const std::string& path);

private:
    std::string m_path;
    int m_fd = -1;
};
