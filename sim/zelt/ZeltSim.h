#pragma once
#include "SimNetwork.h"

#include <QtCore/QObject>
#include <QtCore/QStringList>
#include <QtCore/QVariantMap>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusContext>

#include <map>

// Shared state of the simulator's bus objects; all run on the main thread.
struct SimState {
    QDBusConnection bus{QString()};      // owns the names (the communication server's until it restarts)
    QDBusConnection foreign{QString()};  // a second connection that owns nothing
    // Owns org.zur.ZeltDrv and emits its signals: bus, then a connection of its own per restart.
    QDBusConnection comm{QString()};
    QObject* commObject = nullptr;  // the server's object, exported on comm
    int restarts = 0;  // answers that were due before a restart are lost with it
    SimNetwork net;
    int failCount = 0;  // the next failCount SendPack calls return failCode
    int failCode = 0;
    int failConnects = 0;  // the next failConnects Connect calls of a known client fail, as on a lost connection
    QStringList clients;  // bus connections that called Connect
    std::map<QString, QString> documents;  // "mng", "disp": texts served in place of the scenario's
    QString structure, geography;          // the scenario's documents, made once per scenario
    // A ReceivePack signal; asText sends the frame as a string (a signal of another signature).
    void Emit(int subnet, const Bytes& frame, bool fromForeign = false, bool asText = false);
    // The communication server as a new instance: it knows no client, and its name passes to a
    // new connection with no moment in which nobody owns it. False when that fails.
    bool Restart();
    // Sends a signal on the connection; first waits until the bus has routed the signals that
    // another connection sent.
    void Send(QDBusConnection& connection, const QDBusMessage& signal);
    // Waits until the bus has routed every signal sent so far.
    void Settle();
    QString unsettled;  // the connection that sent signals since its last round trip, if any
    // Takes or leaves the two document servers' names as the scenario says; false when a name
    // cannot be taken.
    bool ApplyNames();
    // One document call answered in the scenario's mode for that server.
    QString Serve(QDBusContext& call, const QString& server, const QString& document);
};

class CommObject : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.zur.ZeltDrv.Comm")
public:
    explicit CommObject(SimState& s) : m_s(s) {}
public Q_SLOTS:
    Q_SCRIPTABLE int Connect(const QString& client);
    Q_SCRIPTABLE int SendPack(int subnet, uchar kind, const QByteArray& frame);
Q_SIGNALS:
    Q_SCRIPTABLE void ReceivePack(int subnet, const QByteArray& frame);
    Q_SCRIPTABLE void Notify(int value);

private:
    // The frame's handling; SendPack's result.
    int Take(int subnet, uchar kind, const QByteArray& frame);

    SimState& m_s;
};

class ConfigObject : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.zur.ZeltMng.Config")
public:
    explicit ConfigObject(SimState& s) : m_s(s) {}
public Q_SLOTS:
    Q_SCRIPTABLE QString GetConfig();

private:
    SimState& m_s;
};

class GeographyObject : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.zur.ZeltDisp.Geography")
public:
    explicit GeographyObject(SimState& s) : m_s(s) {}
public Q_SLOTS:
    Q_SCRIPTABLE QString GetGeography();

private:
    SimState& m_s;
};

class ControlObject : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.zur.ZeltSim.Control1")
public:
    explicit ControlObject(SimState& s) : m_s(s) {}
public Q_SLOTS:
    Q_SCRIPTABLE QString LoadScenario(const QString& text);
    Q_SCRIPTABLE void FailNextSends(int count, int code);
    Q_SCRIPTABLE void FailNextConnects(int count);
    Q_SCRIPTABLE void EmitFrame(int subnet, const QByteArray& frame);
    Q_SCRIPTABLE void EmitForeign(int subnet, const QByteArray& frame);
    Q_SCRIPTABLE void SendVoiceLink(int subnet, int node, int slot, int value);
    Q_SCRIPTABLE void SendNotify(int value);
    Q_SCRIPTABLE QVariantMap Counters();
    Q_SCRIPTABLE QStringList RequestLog();
    Q_SCRIPTABLE void Reset();
    // A lift unit (addr >= 0) or the node device of a slot (addr -1): its pages, a page's flash
    // contents, its counters (iap-requests, probes, active-page, commands, request-times), and a
    // fault for its n-th IAP request (kind and value as in a scenario's fault statement).
    Q_SCRIPTABLE QStringList DumpDevice(int subnet, int node, int slot, int addr);
    Q_SCRIPTABLE QByteArray PageData(int subnet, int node, int slot, int addr, int page);
    Q_SCRIPTABLE QVariantMap DeviceCounters(int subnet, int node, int slot, int addr);
    Q_SCRIPTABLE QString SetFault(int subnet, int node, int slot, int addr, int request, const QString& kind,
                                  const QString& value);
    // Serves the text from the server "mng" or "disp" until the next scenario; empty or an error.
    Q_SCRIPTABLE QString ServeDocument(const QString& server, const QString& text);
    Q_SCRIPTABLE void Quit();

private:
    SimState& m_s;
};
