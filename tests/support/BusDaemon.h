#pragma once
#include "ChildProcess.h"

#include <map>
#include <string>

// A bus daemon of the test's own at a fixed address (unix:path=...), standing in for the
// session bus. Without limits it runs with the session bus's configuration; with limits it
// runs with a configuration of its own that sets them (<limit name="...">) and leaves every
// other limit at the daemon's default, as a private bus without a session configuration has.
class BusDaemon {
public:
    explicit BusDaemon(const std::string& address, const std::map<std::string, int>& limits = {});
    bool Ready() const { return m_ready; }
    void Stop() { m_daemon.Stop(); }

private:
    std::vector<std::string> Command(const std::string& address, const std::map<std::string, int>& limits);
    std::string m_config;  // read by the daemon at its start
    ChildProcess m_daemon;
    bool m_ready = false;
};

// Points DBUS_SESSION_BUS_ADDRESS at the address for its lifetime. libdbus reads the session
// bus's address once per process: it must come before the process's first bus call.
class SessionBusAddress {
public:
    explicit SessionBusAddress(const std::string& address);
    ~SessionBusAddress();
    SessionBusAddress(const SessionBusAddress&) = delete;
    SessionBusAddress& operator=(const SessionBusAddress&) = delete;

private:
    bool m_had = false;
    std::string m_old;
};
