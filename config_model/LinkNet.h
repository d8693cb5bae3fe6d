#pragma once
#include <utility>

class CSlot;

// One net link of a slot: the peer node and slot it leads to.
class CLinkNet {
public:
    std::pair<int, int> TabKey() const { return {m_nUM, m_nSlot}; }

    int m_nUM = 0;
    int m_nSlot = 0;
    CSlot* m_pPeer = nullptr;  // the slot the link leads to, when resolved; not owned
};
