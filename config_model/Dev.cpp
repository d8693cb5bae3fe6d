/*
 * Forwards device commands and flushes to the owning slot, stamping the device's address; without
 * a slot a command returns false and a flush does nothing.
 */
#include "Dev.h"

#include "Slot.h"
#include "TypeNames.h"

CDev::CDev(int addr, CSlot* slot, int type) : m_nAddr(addr), m_nType(type), m_pSlot(slot) {}

CDev::~CDev() = default;

bool CDev::SendCommand(int kind, int cmd, int port, const uint8_t* data, int n, int tail)
{
    return m_pSlot != nullptr && m_pSlot->SendDevCommand(kind, cmd, port, m_nAddr, data, n, tail);
}

void CDev::Flush()
{
    if (m_pSlot != nullptr) m_pSlot->Flush();
}

std::string CDev::GetTypeName() const { return DevTypeName(m_nType.load(), m_nSubType.load()); }
