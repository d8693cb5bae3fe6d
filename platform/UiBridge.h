#pragma once
#include <functional>

// Hands calls to the GUI thread. Owned by the application and outliving the window.
class UiBridge {
public:
    virtual ~UiBridge() = default;
    // FIFO onto the GUI thread; never blocks; callable from any thread under any lock.
    // After the window has closed the call is dropped (and its captures freed).
    virtual void Post(std::function<void()> fn) = 0;
    // Direct call on the GUI thread, a blocking queued call from elsewhere;
    // returns 0 at once once the window is closing.
    virtual int Send(std::function<int()> fn) = 0;
    virtual bool IsGuiThread() const = 0;
};

// Set once at start-up by the application (tests install their own); null before.
UiBridge* GetUiBridge();
void SetUiBridge(UiBridge* bridge);
