/*
 * Talks to the Comm server over a private D-Bus connection: Connect and SendPack are blocking
 * calls on the caller's thread, while a receive thread runs a Qt event loop that turns the
 * server's ReceivePack and Notify signals into calls on the advised ICommReceive sinks. State
 * lives in a shared Core held by both the client and that thread, so the thread can finish after
 * the client is gone. Open must succeed before any call; the destructor stops the loop and joins
 * or detaches the thread.
 */
#include "DBusCommClient.h"

#include "DBusSession.h"
#include "Event.h"

#include <QtCore/QEventLoop>
#include <QtCore/QObject>
#include <QtCore/QThread>
#include <QtDBus/QDBusConnectionInterface>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

struct DBusCommClient::Core {
    const ComServerEntry& entry = CommServerEntry();
    QString connName;
    // Unconnected until Open fills it; the receive thread replaces it with an unconnected one and
    // removes the named connection when its loop ends.
    QDBusConnection conn{QString()};

    std::mutex mutex;  // everything below
    std::condition_variable idle;
    std::map<uint32_t, std::shared_ptr<ICommReceive>> sinks;
    uint32_t nextCookie = 1;
    // Signal deliveries whose sinks are running now; Unadvise waits for 0 so that a removed sink
    // is not called after it returns.
    int callsInProgress = 0;
    bool stopping = false;
    std::thread::id rxId;
    std::thread thread;
    QObject* receiver = nullptr;  // lives on the receive thread while its loop runs

    // Calls of this connection that wait for their replies, at most kMaxCallsInFlight.
    std::mutex callMutex;
    std::condition_variable callFree;
    int callsInFlight = 0;

    // Copies the sinks under the lock so that they run without it, and counts one delivery in
    // progress; each call must be paired with CallsDone.
    std::vector<std::shared_ptr<ICommReceive>> Sinks()
    {
        std::lock_guard<std::mutex> g(mutex);
        std::vector<std::shared_ptr<ICommReceive>> v;
        for (auto& [cookie, sink] : sinks) v.push_back(sink);
        ++callsInProgress;
        return v;
    }
    void CallsDone()
    {
        std::lock_guard<std::mutex> g(mutex);
        --callsInProgress;
        idle.notify_all();
    }
};

namespace {
// A bus grants one connection a number of pending replies (128 on a bus without a session
// configuration) and refuses the calls beyond them; Qt's blocking calls do not stand many such
// refusals at once (callers that never wake up, a damaged heap). The callers beyond this many
// wait for their turn here instead, as long as a call may take.
constexpr int kMaxCallsInFlight = 32;

// Holds one of the kMaxCallsInFlight slots for one call, waiting at most as long as a call may
// take; the destructor frees the slot and wakes one waiter.
class CallTurn {
public:
    explicit CallTurn(DBusCommClient::Core& core) : m_core(core)
    {
        std::unique_lock<std::mutex> g(core.callMutex);
        m_taken = core.callFree.wait_for(g, std::chrono::milliseconds(DBusSession::kCallTimeoutMs),
                                         [&] { return core.callsInFlight < kMaxCallsInFlight; });
        if (m_taken) ++core.callsInFlight;
    }
    ~CallTurn()
    {
        if (!m_taken) return;
        std::lock_guard<std::mutex> g(m_core.callMutex);
        --m_core.callsInFlight;
        m_core.callFree.notify_one();
    }
    CallTurn(const CallTurn&) = delete;
    CallTurn& operator=(const CallTurn&) = delete;
    bool Taken() const { return m_taken; }

private:
    DBusCommClient::Core& m_core;
    bool m_taken = false;
};

// Without a slot it reports kRetryLater and never reaches the bus; otherwise hr is DBusSession's
// error result for the reply, negative on failure.
QDBusMessage Call(DBusCommClient::Core& core, const QDBusMessage& m, int32_t& hr)
{
    CallTurn turn(core);
    if (!turn.Taken()) {
        hr = ComResult::kRetryLater;
        return QDBusMessage();
    }
    QDBusMessage reply = core.conn.call(m, QDBus::Block, DBusSession::kCallTimeoutMs);
    hr = DBusSession::ErrorResult(reply);
    return reply;
}

// Runs its slots on the receive thread and tracks the owner of the server's bus name, so that
// signals from any other sender are ignored.
class CommReceiver : public QObject {
    Q_OBJECT
public:
    CommReceiver(DBusCommClient::Core& core, QEventLoop& loop) : m_core(core), m_loop(loop) {}
    QString m_owner;  // current owner of the server's name; signals from anyone else are dropped

public Q_SLOTS:
    // NameOwnerChanged arrives for every name, so only the server's own name updates m_owner; an
    // empty new owner means the server left, and signals are dropped until it returns.
    void OnOwnerChanged(const QString& name, const QString&, const QString& newOwner)
    {
        if (name == QLatin1String(m_core.entry.service)) m_owner = newOwner;
    }
    void OnReceivePack(const QDBusMessage& m)
    {
        // The signature check makes sure arguments 0 and 1 exist before at() reads them. Example:
        // an "iay" signal with subnet 2 and a 5-byte array reaches each sink as ReceivePack(2, 5,
        // data).
        if (!FromOwner(m) || m.signature() != QLatin1String("iay")) return;
        const QList<QVariant> args = m.arguments();
        const int32_t subnet = args.at(0).toInt();
        const QByteArray frame = args.at(1).toByteArray();
        for (auto& sink : m_core.Sinks())
            sink->ReceivePack(subnet, static_cast<int32_t>(frame.size()), reinterpret_cast<const uint8_t*>(frame.constData()));
        m_core.CallsDone();
    }
    void OnNotify(const QDBusMessage& m)
    {
        if (!FromOwner(m) || m.signature() != QLatin1String("i")) return;
        const int32_t value = m.arguments().at(0).toInt();
        for (auto& sink : m_core.Sinks()) sink->Notify(value);
        m_core.CallsDone();
    }
    void Quit() { m_loop.quit(); }

private:
    bool FromOwner(const QDBusMessage& m) const { return !m_owner.isEmpty() && m.service() == m_owner; }

    DBusCommClient::Core& m_core;
    QEventLoop& m_loop;
};

// Subscribes to the signals, looks up the current owner, publishes the receiver in Core, sets
// ready and runs the loop until Quit. The inner block destroys receiver and loop before the
// connection is dropped.
void RunReceiveThread(std::shared_ptr<DBusCommClient::Core> core, Event* ready)
{
    {
        QEventLoop loop;
        CommReceiver receiver(*core, loop);
        QDBusConnection& c = core->conn;
        const QString path = QLatin1String(core->entry.path), iface = QLatin1String(core->entry.iface);
        // Owner changes first, so that no change between the lookup and the loop is missed.
        c.connect(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                  QStringLiteral("org.freedesktop.DBus"), QStringLiteral("NameOwnerChanged"), &receiver,
                  SLOT(OnOwnerChanged(QString, QString, QString)));
        c.connect(QString(), path, iface, QStringLiteral("ReceivePack"), &receiver, SLOT(OnReceivePack(QDBusMessage)));
        c.connect(QString(), path, iface, QStringLiteral("Notify"), &receiver, SLOT(OnNotify(QDBusMessage)));
        QDBusReply<QString> owner = c.interface()->serviceOwner(QLatin1String(core->entry.service));
        if (owner.isValid()) receiver.m_owner = owner.value();
        bool stop;
        {
            std::lock_guard<std::mutex> g(core->mutex);
            core->receiver = &receiver;
            // stopping is read under the lock that publishes the receiver: a destructor that ran
            // earlier is seen here, and one that runs later finds the receiver to queue Quit on.
            stop = core->stopping;
        }
        // Set even when stopping, so that Open does not wait out its timeout.
        ready->Set();
        if (!stop) loop.exec();
        {
            std::lock_guard<std::mutex> g(core->mutex);
            core->receiver = nullptr;
        }
        c.disconnect(QString(), path, iface, QStringLiteral("ReceivePack"), &receiver, SLOT(OnReceivePack(QDBusMessage)));
        c.disconnect(QString(), path, iface, QStringLiteral("Notify"), &receiver, SLOT(OnNotify(QDBusMessage)));
        c.disconnect(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                     QStringLiteral("org.freedesktop.DBus"), QStringLiteral("NameOwnerChanged"), &receiver,
                     SLOT(OnOwnerChanged(QString, QString, QString)));
    }
    const QString name = core->connName;
    // Later Connect and SendPack calls then see an unconnected connection and return
    // kDisconnected.
    core->conn = QDBusConnection(QString());
    QDBusConnection::disconnectFromBus(name);
}
}  // namespace

DBusCommClient::DBusCommClient() : m_core(std::make_shared<Core>()) {}

// Quit is queued, so it runs on the receive thread inside its loop.
DBusCommClient::~DBusCommClient()
{
    std::thread::id rx;
    {
        std::lock_guard<std::mutex> g(m_core->mutex);
        rx = m_core->rxId;
        m_core->stopping = true;
        if (m_core->receiver) QMetaObject::invokeMethod(m_core->receiver, "Quit", Qt::QueuedConnection);
    }
    if (rx == std::thread::id()) return;
    // Released from inside a callback: the thread ends by itself once that call returns.
    if (rx == std::this_thread::get_id()) m_core->thread.detach();
    else m_core->thread.join();
}

int32_t DBusCommClient::Open()
{
    if (m_core->rxId != std::thread::id()) return ComResult::kOk;
    m_core->connName = DBusSession::NewConnectionName("kavrex-comm");
    const int32_t hr = DBusSession::Open(m_core->entry, m_core->connName, &m_core->conn);
    if (hr < 0) return hr;
    // Shared with the thread's lambda, so the event outlives this call when Open gives up waiting.
    auto ready = std::make_shared<Event>(Event::Kind::ManualReset);
    {
        std::lock_guard<std::mutex> g(m_core->mutex);
        m_core->thread = std::thread([core = m_core, ready] { RunReceiveThread(core, ready.get()); });
        m_core->rxId = m_core->thread.get_id();
    }
    // After a timeout the thread keeps running; the destructor still stops it.
    if (!ready->Wait(DBusSession::kCallTimeoutMs)) return ComResult::kTimeout;
    return ComResult::kOk;
}

int32_t DBusCommClient::Connect(const std::string& client, int32_t* defaultNet)
{
    if (!m_core->conn.isConnected()) return ComResult::kDisconnected;
    QDBusMessage m = DBusSession::MethodCall(m_core->entry, "Connect");
    m << QString::fromStdString(client);
    int32_t hr = 0;
    const QDBusMessage reply = Call(*m_core, m, hr);
    if (hr < 0) return hr;
    // A reply other than a single int32 counts as the interface missing.
    if (reply.signature() != QLatin1String("i")) return ComResult::kNoInterface;
    if (defaultNet) *defaultNet = reply.arguments().at(0).toInt();
    return ComResult::kOk;
}

int32_t DBusCommClient::SendPack(int32_t subnet, uint8_t kind, int32_t length, const uint8_t* bytes)
{
    // Refused before any bus traffic: a negative length, or no buffer for a non-empty frame.
    if (length < 0 || (length > 0 && !bytes)) return ComResult::kInvalidArg;
    if (!m_core->conn.isConnected()) return ComResult::kDisconnected;
    QDBusMessage m = DBusSession::MethodCall(m_core->entry, "SendPack");
    m << subnet << QVariant::fromValue(static_cast<uchar>(kind))
      << QByteArray(reinterpret_cast<const char*>(bytes), length);
    int32_t hr = 0;
    const QDBusMessage reply = Call(*m_core, m, hr);
    if (hr < 0) return hr;
    if (reply.signature() != QLatin1String("i")) return ComResult::kNoInterface;
    return reply.arguments().at(0).toInt();
}

int32_t DBusCommClient::Advise(std::shared_ptr<ICommReceive> sink, uint32_t* cookie)
{
    if (!sink || !cookie) return ComResult::kInvalidArg;
    std::lock_guard<std::mutex> g(m_core->mutex);
    *cookie = m_core->nextCookie++;
    m_core->sinks[*cookie] = std::move(sink);
    return ComResult::kOk;
}

int32_t DBusCommClient::Unadvise(uint32_t cookie)
{
    std::unique_lock<std::mutex> g(m_core->mutex);
    if (m_core->sinks.erase(cookie) == 0) return ComResult::kInvalidArg;
    // On the receive thread (a sink unadvising from inside its own callback) the wait would never
    // end, because that delivery is itself counted in callsInProgress.
    if (std::this_thread::get_id() != m_core->rxId)
        m_core->idle.wait(g, [this] { return m_core->callsInProgress == 0; });
    return ComResult::kOk;
}

#include "DBusCommClient.moc"
