#pragma once
#include "PageLoader.h"

#include <atomic>
#include <cstdint>

class CDev;
class LiftDevice;

// Drives the IAP module of one lift unit: its pages send through a private chain of the
// network model, and its status and parameter answers identify the unit.
//
// The first chain is built here, so a loader is whole before it is published in
// LiftDevice::m_pLoader and the receive sink can reach it. Each StartInit, StartRefresh and
// StartLoad renews it (CDisp::RenewLoaderChain): the same chain while the unit's address
// stays, a new one once it has changed.
class CLiftLoader : public CPageLoader {
public:
    CLiftLoader(LiftDevice* device, CDisp& root, const IapTiming& timing = IapTiming());

    // Probe and identification (initialisation, re-initialisation).
    void StartInit();
    // Page-state request and page table (page initialisation).
    void StartRefresh();
    void StartLoad();
    // Receive thread, after the sink pushed packets of this device.

    CDev* GetDev() const { return m_pDev.load(); }

    std::vector<int> GetAddressNumbers() const override;
    std::string GetDevTypeName() const override;
    void SendIap(const uint8_t* body, int n) override;
    void SendProbe() override;
    void SendReidentify() override { SendProbe(); }
    void BeforePageState() override { SendProbe(); }
    bool IsReady() const override { return SupportsIap(); }
    bool SupportsIap() const override;
    int GetVersionWord() const override { return m_wVersion.load(); }
    int GetNvramMarker() const override { return m_nNvramMarker.load(); }
    Event* GetPagesReady() override { return nullptr; }
    void AwaitIdentification(int) override {}

    std::atomic<CDev*> m_pDev{nullptr};
    LiftDevice* const m_pDevice;
    std::atomic<int> m_wVersion{0};
    std::atomic<int> m_nNvramMarker{0};
    std::atomic<uint8_t> m_bParam8{0};
    std::atomic<uint8_t> m_bParam0{0};

private:
    void BuildChain();
    void Dispatch(const CMes& mes) override;
    int DispatchSite() const override { return 201; }
    void ParseStatus(const CMes& mes);
    // The identification from a complete status answer; false when it is rejected.
    bool Identify(const CMes& mes, int& format);
};
