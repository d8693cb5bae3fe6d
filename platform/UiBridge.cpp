/*
 * Holds the process-wide UiBridge pointer in an atomic, readable from any thread.
 */
#include "UiBridge.h"

#include <atomic>

namespace {
std::atomic<UiBridge*> g_bridge{nullptr};
}

UiBridge* GetUiBridge() { return g_bridge.load(); }
void SetUiBridge(UiBridge* bridge) { g_bridge.store(bridge); }
