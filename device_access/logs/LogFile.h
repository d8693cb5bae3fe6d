#pragma once
#include <cstdint>
#include <mutex>
#include <string>

// One numbered, rotating log of the folder "KavrexLogs": the shared body of CSocLog and CBadLog.
class CLogFile {
public:
    static constexpr int64_t kRotateSize = 1000000;
    static constexpr const char* s_strFolder = "KavrexLogs";

    CLogFile(const CLogFile&) = delete;
    CLogFile& operator=(const CLogFile&) = delete;
    virtual ~CLogFile();

    // Appends to the highest-numbered file, or creates number 1; true when open afterwards.
    bool Open();
    // One time-stamped line, written whole with one write(). False while the line cannot be
    // written (a failed rotation: every later write tries the next file again); true when the
    // log was never opened or has been closed (the line is dropped).
    bool Write(const std::string& text);
    // Final close at shutdown; later writes are dropped.
    void Close();

    bool IsOpen() const;
    int CurrentNumber() const;
    std::string FileName(int number) const;
    int m_nKeep = 100;

protected:
    CLogFile(const char* extension, bool createsFolder);

private:
    bool OpenNumber(int n);
    // Opens the number after last; refused past the largest number, with one line saying so.
    bool OpenNext(int last);
    static std::string Stamped(const std::string& text);
    int FindLastNumber() const;
    void DeleteOld(int64_t limit) const;
    // Number of a name of this log, false when the name is not one or its number does not fit.
    bool NumberOf(const char* name, int& number) const;

    const std::string m_ext;
    const bool m_bCreatesFolder;
    mutable std::mutex m_mutex;
    int m_fd = -1;
    int m_number = 0;
    int64_t m_size = 0;
    bool m_bOpened = false;  // an Open has succeeded: the log must be written from now on
    bool m_bClosed = false;
    bool m_bPastLargest = false;  // the refusal to go past the largest number is written
};
