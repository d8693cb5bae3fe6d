/*
 * Builds a standalone chain of subnet, node and slot, plus a device when its address is
 * non-negative. Each level is linked to its parent, and the subnet is registered under the chain
 * lock.
 */
#include "Disp.h"

#include "Dev.h"
#include "Pult.h"
#include "Slot.h"
#include "Um.h"

CDisp::CDisp() = default;

CDisp::~CDisp() = default;

CDisp::LoaderChain CDisp::BuildLoaderChain(int subnet, int node, int slot, int devAddr)
{
    LoaderChain chain;
    auto pult = std::make_unique<CPult>(subnet);
    pult->m_pDisp = this;
    chain.pPult = pult.get();

    auto um = std::make_unique<CUm>(node);
    um->m_pPult = chain.pPult;
    chain.pUm = um.get();
    chain.pPult->m_UmTab.Add(um);

    auto sl = std::make_unique<CSlot>(slot, chain.pUm, 1);
    chain.pSlot = sl.get();
    chain.pUm->m_SlotTab.Add(sl);

    if (devAddr >= 0) {
        auto dev = std::make_unique<CDev>(devAddr, chain.pSlot, 0);
        chain.pDev = dev.get();
        chain.pSlot->m_DevTab.Add(dev);
    }
    chain.pPult->m_nOwnUM = 255;
    chain.pPult->m_nOwnSlot = 15;

    std::lock_guard<std::mutex> lock(m_chainLock);
    // When the subnet number is already in the table, Add leaves the subnet with the caller, and
    // the chain is kept in m_vOwnChains so the returned pointers stay valid.
    if (!m_PultTab.Add(pult)) m_vOwnChains.push_back(std::move(pult));
    return chain;
}
