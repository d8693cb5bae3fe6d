/*
 * Runs functions on the thread that owns m_receiver, which is the thread the bridge was created
 * on, through queued invocations. Post queues a call and returns at once. Send queues a call and
 * waits for its int through a shared promise, or calls the function directly when already on that
 * thread. The m_bStopped flag drops calls queued before Stop and releases any waiting senders.
 */
#include "QtUiBridge.h"

#include <QCoreApplication>
#include <QThread>
#include <chrono>
#include <future>
#include <memory>

QtUiBridge::QtUiBridge() = default;

QtUiBridge::~QtUiBridge() { Stop(); }

bool QtUiBridge::IsGuiThread() const { return QThread::currentThread() == m_receiver.thread(); }

void QtUiBridge::Stop() { m_bStopped.store(true); }

void QtUiBridge::Post(std::function<void()> fn)
{
    if (m_bStopped.load()) return;
    // The flag is read again when the call runs, so a Stop after queueing still drops the call.
    auto* stopped = &m_bStopped;
    QMetaObject::invokeMethod(
        &m_receiver, [fn = std::move(fn), stopped] {
            if (!stopped->load()) fn();
        },
        Qt::QueuedConnection);
}

int QtUiBridge::Send(std::function<int()> fn)
{
    if (m_bStopped.load()) return 0;
    if (IsGuiThread()) return fn();
    // Shared, so that the promise lives on in the queued lambda after a sender that gave up has
    // returned.
    auto result = std::make_shared<std::promise<int>>();
    std::future<int> answer = result->get_future();
    auto* stopped = &m_bStopped;
    QMetaObject::invokeMethod(
        &m_receiver, [fn = std::move(fn), result, stopped] {
            result->set_value(stopped->load() ? 0 : fn());
        },
        Qt::QueuedConnection);
    // A closing window never runs the call: look at the stop mark while waiting.
    while (answer.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready) {
        if (m_bStopped.load()) return 0;
    }
    return answer.get();
}
