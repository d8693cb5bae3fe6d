/*
 * Implements the simulator's bus objects over one shared SimState. CommObject takes a client's
 * frame, runs it through SimNetwork for faults and answers, and emits the answers as ReceivePack
 * signals, either at once or from timers. ConfigObject and GeographyObject serve the scenario's
 * documents in each server's failure mode, and ControlObject lets a test load scenarios, inject
 * faults and read counters. Every signal emitted here goes through SimState::Send, which forces a
 * bus round trip before a different connection sends, so signals from the comm, foreign and
 * restarted connections keep their order. A restart moves the server's object and name to a fresh
 * connection and bumps a counter that drops timed answers still pending.
 */
#include "ZeltSim.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QTimer>
#include <QtDBus/QDBusConnectionInterface>
#include <QtDBus/QDBusMessage>

namespace {
Bytes ToBytes(const QByteArray& a) { return Bytes(a.begin(), a.end()); }
}  // namespace

void SimState::Emit(int subnet, const Bytes& frame, bool fromForeign, bool asText)
{
    QDBusMessage m = QDBusMessage::createSignal(QStringLiteral("/ZeltDrv"), QStringLiteral("org.zur.ZeltDrv.Comm"),
                                                QStringLiteral("ReceivePack"));
    // The frame's bytes are copied into a QByteArray so they can be marshalled as a D-Bus byte
    // array.
    const QByteArray bytes(reinterpret_cast<const char*>(frame.data()), static_cast<qsizetype>(frame.size()));
    m << subnet;
    // fromLatin1 maps each byte to one character, so the string carries the same byte values under
    // a different signature.
    if (asText) m << QString::fromLatin1(bytes);
    else m << bytes;
    // The foreign connection owns no name, so a receiver filtering by sender sees a stranger.
    Send(fromForeign ? foreign : comm, m);
}

void SimState::Send(QDBusConnection& connection, const QDBusMessage& signal)
{
    // The bus keeps one connection's messages in order; a signal of another connection must
    // wait until the earlier ones have been routed, or it could overtake them. A round trip after
    // every signal would hold every device's answer up behind the one before it.
    if (unsettled != connection.name()) Settle();
    connection.send(signal);
    // Only the last sender is remembered: comm, comm, foreign settles once, just before the
    // foreign signal.
    unsettled = connection.name();
}

void SimState::Settle()
{
    // Nothing has been sent since the last round trip, so no call is needed.
    if (unsettled.isEmpty()) return;
    QDBusConnection connection(unsettled);
    unsettled.clear();
    // GetId is a blocking call to the bus daemon on the same connection that sent the signals; its
    // reply follows the daemon's handling of them. A disconnected connection is skipped.
    if (connection.isConnected() && connection.interface()) connection.interface()->call(QStringLiteral("GetId"));
}

int CommObject::Connect(const QString& client)
{
    // Only a client already in the list can be refused, so a first Connect always succeeds. Each
    // refusal uses up one failConnects, and the error reply replaces the return value.
    if (m_s.failConnects > 0 && m_s.clients.contains(message().service())) {
        --m_s.failConnects;
        ++m_s.net.Counters()["failed-connects"];
        sendErrorReply(QDBusError::Disconnected, QStringLiteral("connection refused"));
        return 0;
    }
    ++m_s.net.Counters()["connects"];
    // The caller's unique bus name is stored once; Take refuses frames from names not in this
    // list.
    if (!m_s.clients.contains(message().service())) m_s.clients << message().service();
    m_s.net.Log().push_back("connect " + client.toStdString());
    return m_s.net.GetScenario().defaultSubnet;
}

int CommObject::SendPack(int subnet, uchar kind, const QByteArray& frame)
{
    const int result = Take(subnet, kind, frame);
    const int delay = m_s.net.GetScenario().sendDelayMs;
    // With no send delay, the reply goes out as soon as Take returns.
    if (delay <= 0) return result;
    // The frame is taken at once; only the reply waits, so the caller's call stays open.
    setDelayedReply(true);
    QTimer::singleShot(delay, Qt::PreciseTimer, this,
                       [connection = connection(), reply = message().createReply(result)] { connection.send(reply); });
    return 0;
}

int CommObject::Take(int subnet, uchar kind, const QByteArray& frame)
{
    // Forced failures come first and skip the network entirely: no fault check, no device sees the
    // frame.
    if (m_s.failCount > 0) {
        --m_s.failCount;
        ++m_s.net.Counters()["failed-sends"];
        m_s.net.Log().push_back("failed send, result " + std::to_string(m_s.failCode));
        return m_s.failCode;
    }
    const Bytes bytes = ToBytes(frame);
    const SimNetwork::SendFault fault = m_s.net.BeforeSend(subnet, bytes);
    if (fault.failCode != 0) return fault.failCode;
    // Restart clears the client list before it can fail. So after a restart fault, this same send
    // reaches the check below and returns E_UNEXPECTED, whether or not the restart worked.
    if (fault.restart && !m_s.Restart()) m_s.net.Log().push_back("restart failed");
    if (!m_s.clients.contains(message().service())) {
        // A restarted server knows nobody: the client has to connect again.
        ++m_s.net.Counters()["not-connected"];
        // As an int this is -2147418113.
        return static_cast<int>(0x8000FFFFu);  // E_UNEXPECTED
    }
    for (SimNetwork::Delivery& d : m_s.net.Request(subnet, kind, bytes)) {
        // Answers with no delay are emitted synchronously, in the order Request returned them.
        if (d.delayMs <= 0) {
            m_s.Emit(subnet, d.frame, d.foreign, d.asText);
            continue;
        }
        SimState* s = &m_s;
        // The lambda captures the restart count at scheduling time. If a restart happens in
        // between (0 becomes 1), the timer sees 1 != 0 and drops the answer.
        QTimer::singleShot(d.delayMs, Qt::PreciseTimer, this, [s, subnet, restarts = s->restarts, d = std::move(d)] {
            if (s->restarts == restarts) s->Emit(subnet, d.frame, d.foreign, d.asText);
        });
    }
    return 0;
}

bool SimState::Restart()
{
    // The old instance's signals are routed before its name passes on.
    Settle();
    const QString name = QStringLiteral("org.zur.ZeltDrv");
    // Clients and pending answers are discarded before the new connection is tried, so they stay
    // lost even when this returns false.
    clients.clear();
    ++restarts;
    // Each restart gets a unique connection name: zelt-sim-comm-1, zelt-sim-comm-2, and so on.
    const QString connection = QStringLiteral("zelt-sim-comm-%1").arg(restarts);
    QDBusConnection fresh = QDBusConnection::connectToBus(QDBusConnection::SessionBus, connection);
    const auto opts = QDBusConnection::ExportScriptableSlots | QDBusConnection::ExportScriptableSignals;
    // On failure the fresh connection is dropped and comm keeps the old connection.
    if (!fresh.isConnected() || !fresh.registerObject(QStringLiteral("/ZeltDrv"), commObject, opts)) {
        QDBusConnection::disconnectFromBus(connection);
        return false;
    }
    // The old instance let its name be replaced when it took it.
    const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> r = fresh.interface()->registerService(
        name, QDBusConnectionInterface::ReplaceExistingService, QDBusConnectionInterface::AllowReplacement);
    if (!r.isValid() || r.value() != QDBusConnectionInterface::ServiceRegistered) {
        QDBusConnection::disconnectFromBus(connection);
        return false;
    }
    const QString old = comm.name();
    // Unexported only after the name has moved, so the object is always served by its name's
    // owner.
    comm.unregisterObject(QStringLiteral("/ZeltDrv"));
    comm = fresh;
    // bus still holds the other names and objects, so only connections made by earlier restarts
    // are closed.
    if (old != bus.name()) QDBusConnection::disconnectFromBus(old);
    return true;
}

bool SimState::ApplyNames()
{
    const Scenario& s = net.GetScenario();
    const std::pair<const char*, bool> names[] = {{"org.zur.ZeltMng", s.mng != Scenario::Serve::Off},
                                                  {"org.zur.ZeltDisp", s.disp != Scenario::Serve::Off}};
    bool ok = true;
    for (const auto& [name, on] : names) {
        const QString n = QLatin1String(name);
        // A name already owned, by this process or another, is left alone when its server is on.
        const bool owned = bus.interface()->isServiceRegistered(n).value();
        if (on && !owned) ok &= bus.registerService(n);
        if (!on && owned) bus.unregisterService(n);
    }
    return ok;
}

QString SimState::Serve(QDBusContext& call, const QString& server, const QString& document)
{
    // A text set by ServeDocument overrides every mode, Error and Stall included.
    if (auto it = documents.find(server); it != documents.end()) return it->second;
    const Scenario& s = net.GetScenario();
    switch (server == QLatin1String("mng") ? s.mng : s.disp) {
    // For example, a 1001-character document yields its first 500 characters.
    case Scenario::Serve::Broken: return document.left(document.size() / 2);
    case Scenario::Serve::Empty: return QString();
    case Scenario::Serve::NoRoot: return QStringLiteral("<?xml version=\"1.0\"?>\n<Nothing/>\n");
    case Scenario::Serve::Error:
        // The returned empty string is discarded because an error reply was set.
        call.sendErrorReply(QDBusError::Failed, QStringLiteral("zelt-sim: the server fails"));
        return QString();
    case Scenario::Serve::Stall:
        // Never answered: the caller's time-out ends the call.
        call.setDelayedReply(true);
        return QString();
    default: return document;
    }
}

QString ConfigObject::GetConfig()
{
    // Built lazily on first request; LoadScenario clears it so the next call rebuilds from the new
    // scenario.
    if (m_s.structure.isEmpty()) m_s.structure = QString::fromStdString(m_s.net.GetScenario().StructureXml());
    return m_s.Serve(*this, QStringLiteral("mng"), m_s.structure);
}

QString GeographyObject::GetGeography()
{
    if (m_s.geography.isEmpty()) m_s.geography = QString::fromStdString(m_s.net.GetScenario().GeographyXml());
    return m_s.Serve(*this, QStringLiteral("disp"), m_s.geography);
}

QString ControlObject::LoadScenario(const QString& text)
{
    Scenario s;
    std::string error;
    // On a parse error nothing in the state changes.
    if (!Scenario::Parse(text.toStdString(), s, error)) return QString::fromStdString(error);
    // Replacing the network drops its counters, log, devices and their faults; clients and the
    // restart count stay.
    m_s.net = SimNetwork(std::move(s));
    m_s.failCount = 0;
    m_s.failConnects = 0;
    m_s.documents.clear();
    m_s.structure.clear();
    m_s.geography.clear();
    // The document servers' names follow the new scenario's mng and disp modes.
    if (!m_s.ApplyNames()) return QStringLiteral("a server name is taken");
    return QString();
}

QString ControlObject::ServeDocument(const QString& server, const QString& text)
{
    if (server != QLatin1String("mng") && server != QLatin1String("disp")) return QStringLiteral("server mng or disp");
    m_s.documents[server] = text;
    return QString();
}

void ControlObject::FailNextSends(int count, int code)
{
    // A count of zero or less disables forced failures, since Take only checks failCount > 0.
    m_s.failCount = count;
    m_s.failCode = code;
}

void ControlObject::FailNextConnects(int count) { m_s.failConnects = count; }

// The control calls that emit return once the bus has routed what they emitted.
void ControlObject::EmitFrame(int subnet, const QByteArray& frame)
{
    m_s.Emit(subnet, ToBytes(frame));
    m_s.Settle();
}

void ControlObject::EmitForeign(int subnet, const QByteArray& frame)
{
    m_s.Emit(subnet, ToBytes(frame), true);
    m_s.Settle();
}

void ControlObject::SendVoiceLink(int subnet, int node, int slot, int value)
{
    // The voice-link packet goes out on the server's current connection, like any device answer.
    m_s.Emit(subnet, m_s.net.VoiceLinkFrame(node, slot, value));
    m_s.Settle();
}

void ControlObject::SendNotify(int value)
{
    QDBusMessage m = QDBusMessage::createSignal(QStringLiteral("/ZeltDrv"), QStringLiteral("org.zur.ZeltDrv.Comm"),
                                                QStringLiteral("Notify"));
    m << value;
    // Notify is sent on comm, so after a restart it comes from the new connection.
    m_s.Send(m_s.comm, m);
    m_s.Settle();
}

QVariantMap ControlObject::Counters()
{
    QVariantMap r;
    for (const auto& [name, value] : m_s.net.Counters()) r.insert(QString::fromStdString(name), value);
    return r;
}

QStringList ControlObject::RequestLog()
{
    QStringList r;
    for (const auto& line : m_s.net.Log()) r << QString::fromStdString(line);
    return r;
}

void ControlObject::Reset()
{
    // Unlike LoadScenario, this keeps the loaded network and any served documents.
    m_s.net.ClearRecords();
    m_s.failCount = 0;
    m_s.failConnects = 0;
}

void ControlObject::Quit()
{
    // Signals still unsettled are routed before the event loop stops.
    m_s.Settle();
    QCoreApplication::quit();
}

QStringList ControlObject::DumpDevice(int subnet, int node, int slot, int addr)
{
    QStringList r;
    if (const SimDevice* d = m_s.net.FindDevice(subnet, node, slot, addr))
        for (const auto& line : d->Dump()) r << QString::fromStdString(line);
    return r;
}

QByteArray ControlObject::PageData(int subnet, int node, int slot, int addr, int page)
{
    const SimDevice* d = m_s.net.FindDevice(subnet, node, slot, addr);
    // Unknown devices and page numbers outside 1..8 give an empty array.
    if (!d || page < 1 || page > 8) return QByteArray();
    const auto& b = d->pages[page].data;
    return QByteArray(reinterpret_cast<const char*>(b.data()), static_cast<qsizetype>(b.size()));
}

QVariantMap ControlObject::DeviceCounters(int subnet, int node, int slot, int addr)
{
    QVariantMap r;
    const SimDevice* d = m_s.net.FindDevice(subnet, node, slot, addr);
    if (!d) return r;
    r.insert(QStringLiteral("iap-requests"), d->iapRequests);
    r.insert(QStringLiteral("probes"), d->probes);
    r.insert(QStringLiteral("active-page"), d->activePage);
    // The values are converted to QList so they marshal as D-Bus arrays inside the map.
    QList<int> commands(d->commands.begin(), d->commands.end());
    QList<qlonglong> times(d->requestTimes.begin(), d->requestTimes.end());
    r.insert(QStringLiteral("commands"), QVariant::fromValue(commands));
    r.insert(QStringLiteral("request-times"), QVariant::fromValue(times));
    return r;
}

QString ControlObject::SetFault(int subnet, int node, int slot, int addr, int request, const QString& kind, const QString& value)
{
    SimDevice* d = m_s.net.FindDevice(subnet, node, slot, addr);
    if (!d) return QStringLiteral("no such device");
    // Network fault kinds join the network's list, with any negative addr stored as -1 (the node
    // device). Other kinds go on the device itself.
    if (SimNetFault::IsKind(kind.toStdString())) {
        Scenario::NetFault nf{subnet, node, slot, addr < 0 ? -1 : addr, request, {}};
        if (request < 1 || !SimNetFault::Parse(kind.toStdString(), value.toStdString(), nf.fault))
            return QStringLiteral("bad fault");
        m_s.net.AddNetFault(nf);
        return QString();
    }
    SimFault f;
    if (request < 1 || !SimFault::Parse(kind.toStdString(), value.toStdString(), f)) return QStringLiteral("bad fault");
    // Keyed by request number, so a second fault for the same request replaces the first.
    d->faults[request] = f;
    return QString();
}
