#pragma once
#include "Event.h"
#include "HubAddress.h"
#include "PageLoader.h"

class HubDevice;

// Drives the IAP module of one node device. Its requests go to the slot itself; it
// identifies itself by command 8 and reports ready by command 24.
//
// A status (command 24), the identification (command 8) and the second processor's version
// (command 10) each answer the probe, but only once every packet of their frame has been
// handled, so that an identification later in the same frame is in the record. A status that
// came before the identification is whole (command 8, and command 10 when the identification
// asked for it) lets the probe wait at most one probe wait for the rest: the update steps read
// the processor versions as soon as the probe ends.
//
// The first chain is built here, so a loader is whole before it is published in
// HubDevice::m_pLoader and the receive sink can reach it. StartInit alone renews it, as the
// lift-unit loader does.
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
    void AwaitIdentification(int ms) override;
    void OnFrameEnd() override;

    const int m_nIdentPage = 0;
    HubDevice* const m_pDevice;
    HubAddress m_chainAddress;
    Event m_hPagesReady{Event::Kind::AutoReset};
    // The identification of the current probe is whole (set with m_hIdentified): command 8
    // parsed, and the second processor's version in when command 8 asked for it.
    std::atomic<bool> m_bIdentified{false};
    Event m_hIdentified{Event::Kind::ManualReset};

private:
    void BuildChain();
    void Dispatch(const CMes& mes) override;
    int DispatchSite() const override { return 202; }
    // Command 8; true when the probe is answered now, false when the second processor's
    // version has been asked for first.
    bool ParseIdentification(const CMes& mes);
    void SetIdentified();

    // What the packets of the frame being handled answered (one frame at a time is handled,
    // under the receive lock).
    std::atomic<bool> m_bFrameIdentified{false};  // the identification, or the second processor's version
    std::atomic<bool> m_bFrameStatus{false};      // a status
};
