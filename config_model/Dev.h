#pragma once
#include <atomic>
#include <cstdint>
#include <string>

class CSlot;

// A device behind a slot (a lift unit); the console tree's lifts derive from it.
class CDev {
public:
    CDev() = default;
    CDev(int addr, CSlot* slot, int type);
    virtual ~CDev();
    CDev(const CDev&) = delete;
    CDev& operator=(const CDev&) = delete;

    int TabKey() const { return m_nAddr; }

    // A device command through the slot, to this device's address.
    bool SendCommand(int kind, int cmd, int port, const uint8_t* data, int n, int tail);
    void Flush();
    // Display name of the type and subtype.
    std::string GetTypeName() const;

    int m_nAddr = 0;
    std::atomic<int> m_nType{0};
    std::atomic<int> m_nSubType{0};
    CSlot* m_pSlot = nullptr;
    std::atomic<bool> m_bIap{false};
};
