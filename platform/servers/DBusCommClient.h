#pragma once
#include "ICommSend.h"

#include <memory>

// The communication server's send interface over the session bus. Frames arrive as signals
// and are handed to the advised sinks on one receive thread of this client, which runs its
// own event loop; only signals whose sender owns the server's bus name at that moment are
// delivered. Every call may come from any thread, the receive thread included; at most 32 of
// them wait for their replies at once, and the others wait for their turn, for as long as one
// call may take (then kRetryLater).
class DBusCommClient : public ICommSend {
public:
    DBusCommClient();
    ~DBusCommClient() override;
    DBusCommClient(const DBusCommClient&) = delete;
    DBusCommClient& operator=(const DBusCommClient&) = delete;

    // Connects to the bus, fails at once when the server's name has no owner, and starts
    // the receive thread subscribed to the server's signals. 0 or a negative result.
    int32_t Open();

    int32_t Connect(const std::string& client, int32_t* defaultNet) override;
    int32_t SendPack(int32_t subnet, uint8_t kind, int32_t length, const uint8_t* bytes) override;
    int32_t Advise(std::shared_ptr<ICommReceive> sink, uint32_t* cookie) override;
    int32_t Unadvise(uint32_t cookie) override;

    struct Core;

private:
    std::shared_ptr<Core> m_core;
};
