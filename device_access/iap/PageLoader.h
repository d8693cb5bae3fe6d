#pragma once
#include "IapTiming.h"
#include "MesReceiver.h"
#include "Page.h"
#include "PageOwner.h"

#include <atomic>
#include <mutex>

class CDisp;
class CMes;
struct IapAnswer;

// What the lift-unit and node-device loaders have alike: nine pages, the packet queue that the
// receive sink fills, the chain slot with its voice-link mark, and the page locks.
class CPageLoader : public CPageOwner, public CMesReceiver {
public:
    static constexpr int kPages = 9;

    ~CPageLoader() override;
    CPageLoader(const CPageLoader&) = delete;
    CPageLoader& operator=(const CPageLoader&) = delete;

    bool IsLiftUnit() const override { return m_bLiftUnit; }
    CSlot* GetSlot() const override { return m_pSlot.load(); }
    UpdatableDevice& GetDevice() const override { return m_device; }
    const IapTiming& GetTiming() const override { return m_timing; }

    void EndVoiceLink() override;

    // Pages 1 to the page count (at most 8) but the own one; all or none.
    bool LockOthers(int ownPage) override;
    // Every page from 1 to 8, whatever the page count says now.
    void UnlockAll() override;

    // Page p of the device, for the update steps: erase, load and activation.
    void StartErase(int page);

    // Takes every queued packet; each is handled under its own catch-all site.
    void OnReceive() override;

    int m_nCurPage = 0;
    CPage m_pages[kPages];
    std::atomic<CSlot*> m_pSlot{nullptr};
    const bool m_bLiftUnit;

protected:
    CPageLoader(UpdatableDevice& device, CDisp& root, const IapTiming& timing, bool liftUnit);

    // Hands an IAP answer to every page; an incomplete one (complete false) only marks the
    // request for a resend.
    void DeliverAnswer(const IapAnswer& answer, const CMes& mes, bool complete);
    // One received packet of this device's slot.
    virtual void Dispatch(const CMes& mes) = 0;
    // The catch-all site of Dispatch.
    virtual int DispatchSite() const = 0;

    void NumberPages();
    // A new chain slot takes over the voice-link mark of the one before; a voice-link packet
    // handled meanwhile lands on the one or the other, never lost.
    void AdoptSlot(CSlot* slot);
    // Command 31: the slot's voice link starts (1) or ends (2).
    void OnVoiceLink(const CMes& mes);
    bool IsPageIndex(int page) const { return page >= 0 && page < kPages; }
    // A page-command start that cannot be made fails the step that asked for it.
    void FailStart();
    // Loads the device's target page (LiftUpdateInfo::m_nTargetPage).
    void StartTargetLoad();

    CDisp& m_root;

private:
    std::mutex m_voiceLinkLock;  // m_pSlot's replacement and the mark of the slot it points to
    UpdatableDevice& m_device;
    const IapTiming m_timing;
};
