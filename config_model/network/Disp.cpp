/*
 * Builds and reuses the chains that firmware loaders send through. BuildLoaderChain wires a new
 * subnet, node, slot and optional device together by back pointers, then offers the subnet to
 * m_PultTab under m_chainLock. When the table refuses it, the subnet is kept in m_vOwnChains, so
 * no chain is freed before the root. RenewLoaderChain climbs from a loader's slot and reuses that
 * chain only when all four addresses match.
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
    // When the subnet number is taken, Add leaves the subnet in pult and it is kept here. The raw
    // pointers in chain stay valid either way, since only ownership moves.
    if (!m_PultTab.Add(pult)) m_vOwnChains.push_back(std::move(pult));
    ++m_nLoaderChains;
    return chain;
}

CDisp::LoaderChain CDisp::RenewLoaderChain(CSlot* current, int subnet, int node, int slot, int devAddr)
{
    CUm* um = current != nullptr ? current->m_pUm : nullptr;
    CPult* pult = um != nullptr ? um->m_pPult : nullptr;
    CDev* dev = devAddr >= 0 && current != nullptr ? current->m_DevTab.Find(devAddr) : nullptr;
    // For example, a slot 3 of node 7 with no devices matches (subnet, 7, 3, -1) but not (subnet,
    // 7, 3, 5), and a slot holding any device never matches devAddr -1.
    const bool same = pult != nullptr && pult->m_pDisp == this && pult->m_nNumber == subnet && um->m_nNumber == node &&
                      current->m_nNumber == slot && (devAddr < 0 ? current->m_DevTab.Count() == 0 : dev != nullptr);
    if (!same) return BuildLoaderChain(subnet, node, slot, devAddr);
    // The fields the loaders write from the device's answers; the rest is the chain's own.
    current->m_nType = -1;
    for (auto& v : current->m_nVer) v = 0;
    current->m_bReady = false;
    if (dev != nullptr) {
        dev->m_nType = 0;
        dev->m_nSubType = 0;
        dev->m_bIap = false;
    }
    return {pult, um, current, dev};
}
