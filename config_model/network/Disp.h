#pragma once
#include "PultTab.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class XmlNode;
class CPack;
class CPult;
class CUm;
class CSlot;
class CDev;

// Root of the dispatch-network model and the sender of its frames. The transport derives
// from it and supplies SendFrame.
class CDisp {
public:
    CDisp();
    virtual ~CDisp();
    CDisp(const CDisp&) = delete;
    CDisp& operator=(const CDisp&) = delete;

    // Sends one frame of the subnet; a failure is thrown as ErrorXML.
    virtual int32_t SendFrame(CPult& pult, CPack& pack) = 0;

    // The one-slot chain through which a firmware loader reaches a device: a fresh subnet
    // (own pair 255, 15) offered to the subnet table, a node, a slot of type 1 and, for
    // devAddr >= 0, a device of type 0. A subnet whose number is taken stays owned by this
    // root all the same. Safe to call from several threads.
    struct LoaderChain {
        CPult* pPult = nullptr;
        CUm* pUm = nullptr;
        CSlot* pSlot = nullptr;
        CDev* pDev = nullptr;
    };
    LoaderChain BuildLoaderChain(int subnet, int node, int slot, int devAddr);
    // A loader's chain for its next command. The chain of `current` (the loader's slot, or
    // null) when it leads to the same subnet, node, slot and device: what the device reported
    // on it (slot type and versions, ready flag, device type and IAP bit) is cleared as in a
    // new chain, and the voice-link mark stays. Otherwise a new chain; the old one is kept
    // like every chain, since a page thread may still be sending through it.
    LoaderChain RenewLoaderChain(CSlot* current, int subnet, int node, int slot, int devAddr);
    // The chains built so far; none is freed before the root.
    size_t LoaderChainCount() const { return m_nLoaderChains.load(); }

    // The network-structure document (NetStructXml.cpp); every failure throws ErrorXML.
    void XMLCreate();
    // Parses a UTF-8 text and loads its first Disp element (XMLFindRoot).
    void XMLLoadString(const std::string& text);
    // Empties the subnet table, then loads the document's first Disp element.
    void XMLFindRoot();
    void XMLLoad(const XmlNode& node);

    CPultTab m_PultTab;
    std::string m_strName;
    int m_nNumber = 0;
    // The document of the next load; a loaded one is released once the tree has read it.
    std::shared_ptr<void> m_XMLDOM;

private:
    std::mutex m_chainLock;  // the subnet table and m_vOwnChains while chains are built
    std::vector<std::unique_ptr<CPult>> m_vOwnChains;
    std::atomic<size_t> m_nLoaderChains{0};
};
