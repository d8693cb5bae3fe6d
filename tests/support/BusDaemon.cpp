/*
 * Starts a private dbus-daemon for a test and points the session bus variable at an address. The
 * constructor builds the command line, writing a configuration file first when limits are given,
 * starts the daemon, and deletes the file once the daemon has answered. SessionBusAddress keeps
 * any earlier value of DBUS_SESSION_BUS_ADDRESS and restores it, or unsets the variable, when
 * destroyed.
 */
#include "BusDaemon.h"

#include <cstdlib>
#include <fstream>
#include <unistd.h>

BusDaemon::BusDaemon(const std::string& address, const std::map<std::string, int>& limits)
    : m_daemon(Command(address, limits))
{
    // --print-address=1 makes the daemon write its address to stdout, so one line within 10 s
    // counts as ready; an empty line means a time-out or an early exit.
    m_ready = m_daemon.Started() && !m_daemon.ReadLine(10000).empty();
    if (!m_config.empty()) ::unlink(m_config.c_str());
}

std::vector<std::string> BusDaemon::Command(const std::string& address, const std::map<std::string, int>& limits)
{
    std::vector<std::string> argv = {"/usr/bin/dbus-daemon", "--nofork", "--address=" + address, "--print-address=1"};
    if (limits.empty()) {
        // Without limits the daemon takes the system's session configuration, so no file is
        // written and m_config stays empty.
        argv.insert(argv.begin() + 1, "--session");
        return argv;
    }
    // The process id in the name keeps parallel test processes from writing the same file.
    m_config = "/tmp/kavrex-bus-" + std::to_string(::getpid()) + ".conf";
    std::ofstream out(m_config, std::ios::trunc);
    out << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
           " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
           "<busconfig>\n"
           "  <type>session</type>\n"
           "  <listen>unix:tmpdir=/tmp</listen>\n"
           "  <auth>EXTERNAL</auth>\n"
           "  <policy context=\"default\">\n"
           "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
           "    <allow eavesdrop=\"true\"/>\n"
           "    <allow own=\"*\"/>\n"
           "  </policy>\n";
    for (const auto& [name, value] : limits) out << "  <limit name=\"" << name << "\">" << value << "</limit>\n";
    out << "</busconfig>\n";
    argv.insert(argv.begin() + 1, "--config-file=" + m_config);
    return argv;
}

SessionBusAddress::SessionBusAddress(const std::string& address)
{
    if (const char* old = std::getenv("DBUS_SESSION_BUS_ADDRESS")) {
        m_had = true;
        m_old = old;
    }
    ::setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
}

SessionBusAddress::~SessionBusAddress()
{
    if (m_had) ::setenv("DBUS_SESSION_BUS_ADDRESS", m_old.c_str(), 1);
    else ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
}
