#pragma once
// For the whole-program tests: scripts/demo-complex as scripts/run starts it, with a command
// that stands in for the program, and a client of the simulator's control interface.
#include <map>
#include <string>
#include <sys/types.h>
#include <vector>

// scripts/demo-complex in a process group of its own (as a terminal's foreground job), with
// the run folder "run" in the current folder and the console file in "Halvex" beside it. It
// gets SIGTERM when the test process dies, and is ended and reaped on destruction.
class DemoComplex {
public:
    struct Options {
        std::string scenario;  // empty: the demo scenario
        // The command that runs beside the complex; empty: one that reports its environment
        // and waits (Ready() then reads it).
        std::vector<std::string> command;
        // The firmware server's behaviours by request path ("/upload/firmware/x.bin=404").
        std::vector<std::string> firmwareRules;
        // Files served under a second path too ("/upload/firmware/x.bin=/mirror/x.bin").
        std::vector<std::string> firmwareCopies;
        // Hashes the catalogue declares in place of the images' own ("x.bin=HEX").
        std::vector<std::string> catalogueHashes;
    };
    explicit DemoComplex(const Options& options);
    DemoComplex() : DemoComplex(Options{}) {}
    ~DemoComplex();
    DemoComplex(const DemoComplex&) = delete;
    DemoComplex& operator=(const DemoComplex&) = delete;

    // Waits until the default command runs; false when the script ended first or in time.
    bool Ready(int timeoutMs = 30000);
    // The default command's environment (DBUS_SESSION_BUS_ADDRESS, KAVREX_DEMO_FIRMWARE, ...).
    std::string Env(const std::string& name) const;
    // Every process the script started, by its name in the state folder's "pids".
    std::map<std::string, pid_t> Processes() const;
    std::string RunDir() const { return m_runDir; }
    std::string StateDir() const { return m_runDir + "/demo-complex"; }

    // A signal to the script alone, or to its whole process group as Ctrl-C in a terminal.
    void Signal(int sig, bool group);
    // The script's exit status once it has ended; -1 when it is still running after the wait.
    int WaitExit(int timeoutMs);

private:
    pid_t m_pid = -1;
    int m_status = -1;
    std::string m_runDir, m_readyFile;
    std::map<std::string, std::string> m_env;
};

// True while a process of that id exists (a zombie counts as ended).
bool ProcessExists(pid_t pid);

// The simulator's control interface (org.zur.ZeltSim.Control1) on the session bus.
namespace sim_control {
std::vector<std::string> DumpDevice(int subnet, int node, int slot, int addr);
std::map<std::string, int> Counters();
int Probes(int subnet, int node, int slot, int addr);
// The flash contents of page 1..8 (addr -1: the slot's node device); empty when there is none.
std::vector<unsigned char> PageData(int subnet, int node, int slot, int addr, int page);
}  // namespace sim_control
