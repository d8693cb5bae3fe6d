#pragma once
#include "Event.h"
#include "IapCodec.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

class CMes;
class CPageOwner;
class NamedLock;
struct IapModuleParams;

// One memory page of a device's IAP module (0 the boot loader, 1 to 8 images). A page runs
// one command at a time on a thread of its own and leaves its result in the device record.
//
// The answer hand-off: a sender sets the outstanding request and resets the answer event under
// m_answerLock; the receive thread matches an answer, stores its flags and marks the request
// answered under the same lock before it sets the event. A wake-up without that mark (a voice
// link, a stray set) is not an answer.
class CPage {
public:
    enum Command { kProbe = 1, kErase = 2, kActivate = 3, kLoad = 4, kRefresh = 5 };

    CPage();
    ~CPage();
    CPage(const CPage&) = delete;
    CPage& operator=(const CPage&) = delete;

    void SetOwner(CPageOwner* owner) { m_pOwner = owner; }
    void SetNumber(int number) { m_nNumber.store(number); }
    int GetNumber() const { return m_nNumber.load(); }

    // Starts the command thread unless one runs; always true.
    bool Ask(int command);
    // Lock the page, then start; a busy page shows "Страница занята" and fails the step.
    void StartErase();
    void StartLoad();
    // The NVRAM question (lift units), then the other pages' locks, then the activation.
    void StartActivate();

    // Receive thread. An IAP answer that ended (or did not end) in its packet.
    void OnAnswer(const IapAnswer& answer, const CMes& packet);
    void OnIncompleteAnswer(const IapAnswer& answer);
    // The device answered a probe; taken only while this page probes (channel 0).
    void OnProbeAnswer();
    // An incomplete status answer while probing.
    void OnIncompleteStatus();
    // Ends a wait without answering it (a voice link has started).
    void WakeUp();
    int GetChannel() const;

    std::string GetLockName() const;
    bool Lock();
    void Unlock();
    bool IsLocked() const;
    // Waits for a finished command thread to be gone: the thread that starts commands, once it
    // has collected the command, and loaders being destroyed.
    void Join();

    // Signalled while no voice link holds senders back: the transport's voice-link event, set
    // and reset by the loaders (and by the transport when it disconnects).
    static Event& s_hOffGGS;

    std::atomic<int> m_nCommand{0};
    // Not 0 from the moment a command is accepted until its thread's last act.
    std::atomic<uint32_t> m_dwThreadId{0};
    // TickMs when the last command ended, written just before the page goes idle: the end of a
    // step, however late it is collected.
    std::atomic<uint64_t> m_llEndTick{0};

private:
    enum class WaitEnd { Answer, Timeout, VoiceLink };
    static constexpr int kRequestKeep = 100;

    // What a page needs once it runs a command or is locked: most pages of most devices never
    // do, so it is made on first use (by Ask, Lock or LockOthers) and kept until the page goes.
    // The receive thread never makes it: a page without it has sent nothing, so no answer can
    // be its answer; what an unasked answer says of the page table it writes all the same.
    struct Work {
        std::thread m_thread;
        Event m_hAnswer{Event::Kind::ManualReset};

        mutable std::mutex m_lockGuard;  // leaf: m_hLock
        std::unique_ptr<NamedLock> m_hLock;

        mutable std::mutex m_answerLock;  // the outstanding request and its answer
        int m_nChannel = 0;
        int m_nReqKind = 1;
        int m_nReqPage = 0;
        bool m_bAnswered = false;
        bool m_bDistorted = false;
        bool m_bResend = false;
        bool m_bError = false;
        int m_nAckFragment = -1;
        std::string m_strOwnRowText;  // what the answers last wrote into this page's row

        // Page thread only.
        uint8_t m_request[kRequestKeep] = {};
        int m_nRequestLen = 0;
        int m_nSentFragment = 0;
        bool m_bLastFragment = false;
    };
    // Made here once, whichever thread comes first; the others take that one.
    Work& GetWork();
    // Null while the page has never been used.
    Work* FindWork() const { return m_pWork.load(std::memory_order_acquire); }

    bool Start(int command);
    void StartLocked(int command);
    void ThreadProc(int command);
    void RunCommand(int command, bool& loadComplete);
    void Fail(const std::string& text);

    void Probe();
    void Erase();
    void Activate();
    void Load(bool& complete);
    void Refresh();
    void ReadPages();

    void Request(int kind, int page);
    void Send(const uint8_t* body, int n);
    void SendFragment(const uint8_t* data, int page, int fragment, bool last);
    void Resend();
    void WaitAnswer(const std::string& failure);
    // Waits until the request is answered, the deadline passes, or a voice link wakes it.
    WaitEnd WaitOnce(uint64_t deadline);
    // Holds the page while its own slot carries a voice link (at most the timing table's hold).
    void WaitGgs();
    bool IsHeldByVoiceLink() const;
    void Sleep(int ms) const;

    // Receive thread, under m_answerLock of the work when there is one; a page without work
    // keeps no own-row text (its first ReadPages starts it from the row).
    void TakeUnasked(const IapAnswer& answer, const uint8_t* bytes, int n, Work* work);
    void ApplyModuleParams(const IapModuleParams& params, bool ownRow, Work* work);
    void ParseDescriptor(const uint8_t* bytes, int n, Work* work);
    void SetOwnRowText(const std::string& text);
    std::string AddressText(bool& numberForm, int& number) const;

    CPageOwner* m_pOwner = nullptr;
    std::atomic<int> m_nNumber{0};
    std::atomic<Work*> m_pWork{nullptr};
};
