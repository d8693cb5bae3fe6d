#pragma once
// Part of the bus client only: the other layers never include this header.
#include "ComServerTable.h"

#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusMessage>

// What the bus clients of the dispatch complex's servers share.
class DBusSession {
public:
    static constexpr int kCallTimeoutMs = 5000;

    // QtDBus needs a core application; a program without one gets one here. The first call
    // must then come from the main thread.
    static void EnsureQtCore();
    // A private connection to the session bus under connName, and a check that the service
    // has an owner now (no activation wait): 0, kNoBus or kServerAbsent.
    static int32_t Open(const ComServerEntry& entry, const QString& connName, QDBusConnection* out);
    // A method call to the entry's object that never starts a service.
    static QDBusMessage MethodCall(const ComServerEntry& entry, const char* method);
    // The result of a failed reply (kTimeout, kNoInterface, kRetryLater or kDisconnected); 0 for
    // a reply.
    static int32_t ErrorResult(const QDBusMessage& reply);
    // A connection name not used before in this process.
    static QString NewConnectionName(const char* prefix);
};
