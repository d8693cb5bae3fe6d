#pragma once
#include "UiBridge.h"

#include <QObject>
#include <atomic>

// UiBridge on Qt's event loop: a receiver object living on the GUI thread.
class QtUiBridge : public UiBridge {
public:
    QtUiBridge();
    ~QtUiBridge() override;
    void Post(std::function<void()> fn) override;
    int Send(std::function<int()> fn) override;
    bool IsGuiThread() const override;
    // From now on calls are dropped and Send returns 0; waiting senders are released.
    void Stop();

private:
    QObject m_receiver;
    std::atomic<bool> m_bStopped{false};
};
