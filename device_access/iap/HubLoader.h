#pragma once
#include "Event.h"
#include "HubAddress.h"
#include "PageLoader.h"

class HubDevice;

// Drives the IAP module of one node device. Its requests go to the slot itself; it
// identifies itself by command 8 and reports ready by command 24.
//
// A probe ends only once the record holds the whole identification: a status (command 24)
// that comes before the identification, or while the second processor's version is asked
// for, does not end it; the attempt's end still does when the device reported ready.
//
// The first chain is built here, so a loader is whole before it is published in
// HubDevice::m_pLoader and the receive sink can reach it.
class CHubLoader : public CPageLoader {
public:
    CHubLoader(HubDevice* device, CDisp& root, const IapTiming& timing = IapTiming());

    void StartInit();
    void StartRefresh();
    void StartLoad();

    std::vector<int> GetAddressNumbers() const override;
    std::string GetDevTypeName() const override { return {}; }
    void SendIap(const uint8_t* body, int n) override;
    void SendProbe() override;
    void SendReidentify() override;
    void BeforePageState() override {}
    bool IsReady() const override;
    bool SupportsIap() const override { return true; }
    int GetVersionWord() const override { return 0; }
    int GetNvramMarker() const override { return 0; }
    Event* GetPagesReady() override { return &m_hPagesReady; }

    const int m_nIdentPage = 0;
    HubDevice* const m_pDevice;
    HubAddress m_chainAddress;
    Event m_hPagesReady{Event::Kind::AutoReset};
    // The probe's identification has come, and the second processor's version is still asked
    // for: a status alone then ends no probe, so that the record is whole when it ends.
    std::atomic<bool> m_bIdentified{false};
    std::atomic<bool> m_bAwaitSecondCpu{false};

private:
    void BuildChain();
    void Dispatch(const CMes& mes) override;
    int DispatchSite() const override { return 202; }
    // Command 8; true when the probe is answered now, false when the second processor's
    // version has been asked for first.
    bool ParseIdentification(const CMes& mes);
};
