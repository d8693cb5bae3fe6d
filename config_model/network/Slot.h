#pragma once
#include "DevTab.h"
#include "LinkCLLTab.h"
#include "LinkNetTab.h"
#include "Pack.h"

#include <atomic>
#include <cstdint>
#include <mutex>

class XmlNode;
class CUm;

// A slot of a node: the devices behind it, its link tables and its own frame, through which
// the packets for the slot and its devices leave.
//
// Several threads send through one slot, and one request is several sends and one Flush.
// A caller holds LockSend() across its whole sequence; every send operation also takes the
// (re-entrant) lock by itself, so a lone call is safe as well.
class CSlot {
public:
    CSlot();
    CSlot(int number, CUm* um, int type);
    ~CSlot();
    CSlot(const CSlot&) = delete;
    CSlot& operator=(const CSlot&) = delete;

    // Holds the slot's send lock; the thread that holds it may take it again.
    [[nodiscard]] std::unique_lock<std::recursive_mutex> LockSend()
    {
        return std::unique_lock<std::recursive_mutex>(m_sendMutex);
    }

    int TabKey() const { return m_nNumber; }
    // Reads a Slot element, its links and devices (NetStructXml.cpp).
    void XMLLoad(const XmlNode& node);

    // Each builds one packet from the subnet's own pair to this slot and adds it to the
    // frame; false when the packet cannot be built or does not fit an empty frame.
    bool SendData(int kind, int port, const uint8_t* data, int n);
    bool SendCommand(int kind, int cmd, const uint8_t* data, int n);
    bool SendDevCommand(int kind, int cmd, int port, int addr, const uint8_t* data, int n, int tail);
    bool SendShort(int kind, int cmd, int value);

    void SetKind(int kind);
    // Adds the packet; a full frame is flushed first and the packet opens the next one.
    bool AddMes(int kind, const CMes& mes);
    // Hands a frame with items to the root's SendFrame and empties it. The frame is emptied
    // also when SendFrame throws: the caller's resend is the retry, and old packets must not
    // leave later, out of sequence, with another request.
    void Flush();
    int GetVersion() const { return m_nVer[0] * 100 + m_nVer[1]; }

    int m_nNumber = 0;
    int m_nTypSlot = 0;
    std::atomic<int> m_nType{-1};
    bool m_bProgram = false;
    std::atomic<int> m_nVer[4] = {0, 0, 0, 0};
    CLinkNetTab m_LinkNetTab;
    CLinkCLLTab m_LinkCLLTab;
    CUm* m_pUm = nullptr;
    CPack m_Pack;
    CDevTab m_DevTab;
    std::atomic<bool> m_bReady{false};
    int m_nLinkUM = -1;
    int m_nLinkSlot = -1;
    std::atomic<bool> m_bGGS{false};

private:
    struct Route {
        int dstUM, dstSlot, srcUM, srcSlot;
    };
    Route GetRoute() const;
    bool Send(int kind, bool built, const CMes& mes);

    std::recursive_mutex m_sendMutex;
};
