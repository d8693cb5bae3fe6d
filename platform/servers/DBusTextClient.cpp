/*
 * Wraps one server entry's text-returning methods in blocking bus calls on a private named
 * connection. Open must succeed before GetGeography or GetConfig, which otherwise return
 * kDisconnected.
 */
#include "DBusTextClient.h"

#include "DBusSession.h"

struct DBusTextClient::Impl {
    // A reference: the entry must outlive the client.
    const ComServerEntry& entry;
    QString connName;
    QDBusConnection conn{QString()};
};

DBusTextClient::DBusTextClient(const ComServerEntry& entry) : m_impl(new Impl{entry, {}, QDBusConnection(QString())}) {}

DBusTextClient::~DBusTextClient()
{
    if (m_impl->connName.isEmpty()) return;
    // Drops this object's handle before the named connection is closed.
    m_impl->conn = QDBusConnection(QString());
    QDBusConnection::disconnectFromBus(m_impl->connName);
}

int32_t DBusTextClient::Open()
{
    if (!m_impl->connName.isEmpty()) return ComResult::kOk;
    const QString name = DBusSession::NewConnectionName("kavrex-text");
    const int32_t hr = DBusSession::Open(m_impl->entry, name, &m_impl->conn);
    // The name is kept only on success, so an empty connName means not open and a failed Open can
    // be retried.
    if (hr >= 0) m_impl->connName = name;
    return hr;
}

int32_t DBusTextClient::GetGeography(std::string* text) { return Fetch("GetGeography", text); }

int32_t DBusTextClient::GetConfig(std::string* text) { return Fetch("GetConfig", text); }

int32_t DBusTextClient::Fetch(const char* method, std::string* text)
{
    if (!text) return ComResult::kInvalidArg;
    if (!m_impl->conn.isConnected()) return ComResult::kDisconnected;
    const QDBusMessage reply =
        m_impl->conn.call(DBusSession::MethodCall(m_impl->entry, method), QDBus::Block, DBusSession::kCallTimeoutMs);
    if (int32_t hr = DBusSession::ErrorResult(reply); hr < 0) return hr;
    // Exactly one string argument is accepted, which makes at(0) below valid.
    if (reply.signature() != QLatin1String("s")) return ComResult::kNoInterface;
    *text = reply.arguments().at(0).toString().toStdString();
    return ComResult::kOk;
}
