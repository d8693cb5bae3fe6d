#pragma once
#include "ComServerTable.h"
#include "IZeltDsp.h"
#include "IZeltMng.h"

#include <memory>

// The dispatch server or the network manager over the session bus: one method that returns
// a document as text. Each instance stands for the one server of its entry.
class DBusTextClient : public IZeltDsp, public IZeltMng {
public:
    explicit DBusTextClient(const ComServerEntry& entry);
    ~DBusTextClient() override;
    DBusTextClient(const DBusTextClient&) = delete;
    DBusTextClient& operator=(const DBusTextClient&) = delete;

    // Connects to the bus; fails at once when the server's name has no owner.
    int32_t Open();

    int32_t GetGeography(std::string* text) override;
    int32_t GetConfig(std::string* text) override;

    struct Impl;

private:
    int32_t Fetch(const char* method, std::string* text);
    std::unique_ptr<Impl> m_impl;
};
