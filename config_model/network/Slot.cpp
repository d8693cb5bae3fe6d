/*
 * Collects a slot's outgoing packets into its own frame and hands full frames to the root. Each
 * Send call takes the re-entrant lock, derives the route, builds one packet and passes it to
 * AddMes. AddMes appends the packet to m_Pack, or flushes the frame and retries once in a fresh
 * one. Flush reaches the root through the node and the subnet, and resets the frame whether
 * SendFrame returns or throws.
 */
#include "Slot.h"

#include "Dev.h"
#include "Disp.h"
#include "ErrorXML.h"
#include "LinkCLL.h"
#include "LinkNet.h"
#include "Pult.h"
#include "StringTable.h"
#include "Um.h"

namespace {
constexpr int kDetachedSlotText = 46600;
}

CSlot::CSlot() = default;

CSlot::CSlot(int number, CUm* um, int type) : m_nNumber(number), m_nTypSlot(type), m_pUm(um) {}

CSlot::~CSlot() = default;

bool CSlot::Send(int kind, bool built, const CMes& mes)
{
    // A packet whose Make call failed adds nothing to the frame and sends nothing.
    if (!built) return false;
    return AddMes(kind, mes);
}

// Every packet goes from the subnet's own pair to this slot. A slot outside a subnet has no
// own pair; its packets carry (0, 0), and Flush refuses to send them.
CSlot::Route CSlot::GetRoute() const
{
    const CPult* pult = m_pUm != nullptr ? m_pUm->m_pPult : nullptr;
    Route r;
    r.srcUM = pult != nullptr ? pult->m_nOwnUM : 0;
    r.srcSlot = pult != nullptr ? pult->m_nOwnSlot : 0;
    r.dstUM = m_pUm != nullptr ? m_pUm->m_nNumber : 0;
    r.dstSlot = m_nNumber;
    return r;
}

bool CSlot::SendData(int kind, int port, const uint8_t* data, int n)
{
    std::lock_guard<std::recursive_mutex> lock(m_sendMutex);
    Route r = GetRoute();
    CMes mes;
    return Send(kind, mes.MakeData(r.dstUM, r.dstSlot, r.srcUM, r.srcSlot, port, data, n), mes);
}

bool CSlot::SendCommand(int kind, int cmd, const uint8_t* data, int n)
{
    std::lock_guard<std::recursive_mutex> lock(m_sendMutex);
    Route r = GetRoute();
    CMes mes;
    return Send(kind, mes.MakeCommand(r.dstUM, r.dstSlot, r.srcUM, r.srcSlot, cmd, data, n), mes);
}

bool CSlot::SendDevCommand(int kind, int cmd, int port, int addr, const uint8_t* data, int n, int tail)
{
    std::lock_guard<std::recursive_mutex> lock(m_sendMutex);
    Route r = GetRoute();
    CMes mes;
    return Send(kind, mes.MakeDevCommand(r.dstUM, r.dstSlot, r.srcUM, r.srcSlot, addr, cmd, port, data, n, tail),
                mes);
}

bool CSlot::SendShort(int kind, int cmd, int value)
{
    std::lock_guard<std::recursive_mutex> lock(m_sendMutex);
    Route r = GetRoute();
    CMes mes;
    // Only the low byte of value is sent, so 0x1234 goes out as 0x34.
    return Send(kind, mes.MakeShort(r.dstUM, r.dstSlot, r.srcUM, r.srcSlot, cmd, value & 0xFF), mes);
}

void CSlot::SetKind(int kind)
{
    std::lock_guard<std::recursive_mutex> lock(m_sendMutex);
    m_Pack.m_nKind = static_cast<uint8_t>(kind);
}

bool CSlot::AddMes(int kind, const CMes& mes)
{
    std::lock_guard<std::recursive_mutex> lock(m_sendMutex);
    SetKind(kind);
    if (m_Pack.AddMes(mes)) return true;
    Flush();
    // Reset in Flush sets the frame's kind to 255, so the kind is set again before the retry. A
    // second false means the packet does not fit even an empty frame.
    SetKind(kind);
    return m_Pack.AddMes(mes);
}

void CSlot::Flush()
{
    std::lock_guard<std::recursive_mutex> lock(m_sendMutex);
    if (m_Pack.IsEmpty()) return;
    CPult* pult = m_pUm != nullptr ? m_pUm->m_pPult : nullptr;
    CDisp* root = pult != nullptr ? pult->m_pDisp : nullptr;
    try {
        // A slot with no node, subnet or root throws here, and the catch below still empties the
        // frame.
        if (root == nullptr) throw ErrorXML(StringTable::TextOrS(kDetachedSlotText), 0);
        root->SendFrame(*pult, m_Pack);
    } catch (...) {
        m_Pack.Reset();
        throw;
    }
    m_Pack.Reset();
}
