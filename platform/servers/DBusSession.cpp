/*
 * Gives the bus clients one process-wide core application, named private session-bus connections
 * that open only when the server's service already has an owner, method calls that never activate
 * a service, ComResult codes for failed replies, and unique connection names.
 */
#include "DBusSession.h"

#include <QtCore/QCoreApplication>
#include <QtDBus/QDBusConnectionInterface>
#include <QtDBus/QDBusError>

#include <atomic>
#include <mutex>

void DBusSession::EnsureQtCore()
{
    // The lock makes racing first calls create the application once; any later caller finds
    // instance() set and returns.
    static std::mutex m;
    std::lock_guard<std::mutex> g(m);
    if (QCoreApplication::instance()) return;
    // argc and argv are static because QCoreApplication keeps references to them for its whole
    // lifetime.
    static int argc = 1;
    static char arg0[] = "kavrex";
    static char* argv[] = {arg0, nullptr};
    // Kept for the life of the process: connections and their threads may outlive any owner.
    static QCoreApplication* app = new QCoreApplication(argc, argv);
    (void)app;
}

int32_t DBusSession::Open(const ComServerEntry& entry, const QString& connName, QDBusConnection* out)
{
    RegisterComErrorTexts();
    EnsureQtCore();
    QDBusConnection c = QDBusConnection::connectToBus(QDBusConnection::SessionBus, connName);
    if (!c.isConnected()) {
        // Removes the failed connection from the named pool, so that connName holds nothing after
        // a failure.
        QDBusConnection::disconnectFromBus(connName);
        return ComResult::kNoBus;
    }
    QDBusReply<bool> owned = c.interface()->isServiceRegistered(QString::fromLatin1(entry.service));
    if (!owned.isValid() || !owned.value()) {
        QDBusConnection::disconnectFromBus(connName);
        // An invalid reply means the bus itself did not answer (kNoBus); a valid false means
        // nobody owns the service.
        return owned.isValid() ? ComResult::kServerAbsent : ComResult::kNoBus;
    }
    *out = c;
    return ComResult::kOk;
}

QDBusMessage DBusSession::MethodCall(const ComServerEntry& entry, const char* method)
{
    QDBusMessage m = QDBusMessage::createMethodCall(QString::fromLatin1(entry.service), QString::fromLatin1(entry.path),
                                                    QString::fromLatin1(entry.iface), QString::fromLatin1(method));
    m.setAutoStartService(false);
    return m;
}

int32_t DBusSession::ErrorResult(const QDBusMessage& reply)
{
    if (reply.type() == QDBusMessage::ReplyMessage) return ComResult::kOk;
    switch (QDBusError(reply).type()) {
    case QDBusError::Timeout:
    case QDBusError::NoReply:
    case QDBusError::TimedOut:
        return ComResult::kTimeout;
    case QDBusError::UnknownMethod:
    case QDBusError::UnknownInterface:
    case QDBusError::UnknownObject:
    case QDBusError::InvalidArgs:
    case QDBusError::InvalidSignature:
        return ComResult::kNoInterface;
    case QDBusError::LimitsExceeded:
    case QDBusError::NoMemory:
        return ComResult::kRetryLater;
    // Every other error type counts as a lost connection.
    default:
        return ComResult::kDisconnected;
    }
}

QString DBusSession::NewConnectionName(const char* prefix)
{
    // The atomic pre-increment gives racing callers distinct numbers: prefix "kavrex-text" yields
    // "kavrex-text-1", then "kavrex-text-2".
    static std::atomic<int> n{0};
    return QStringLiteral("%1-%2").arg(QLatin1String(prefix)).arg(++n);
}
