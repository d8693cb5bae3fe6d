#pragma once
#include <cstdint>
#include <string>
#include <vector>

class CDev;
class CSlot;
class Event;
class UpdatableDevice;
struct IapTiming;

// What a page needs of the loader that owns it. Lift units and node devices differ in how
// requests travel and how a device identifies itself; the page only asks.
class CPageOwner {
public:
    virtual ~CPageOwner() = default;

    virtual bool IsLiftUnit() const = 0;
    // The chain's slot: its voice-link mark holds senders back.
    virtual CSlot* GetSlot() const = 0;
    virtual UpdatableDevice& GetDevice() const = 0;
    virtual const IapTiming& GetTiming() const = 0;
    // The device's address numbers (four for a lift unit, three for a node device).
    virtual std::vector<int> GetAddressNumbers() const = 0;
    // Display name of the chain device's type (lift units; empty otherwise).
    virtual std::string GetDevTypeName() const = 0;

    // One IAP request or fragment in a frame of its own; a failed send is thrown as ErrorXML.
    virtual void SendIap(const uint8_t* body, int n) = 0;
    // The identification requests of a probe, and of the re-identification after activation.
    virtual void SendProbe() = 0;
    virtual void SendReidentify() = 0;
    // Sent ahead of every page-state request (lift units ask their parameters again).
    virtual void BeforePageState() = 0;
    // The device has already shown it is there: lift units by a status answer with the IAP
    // bit, node devices by their ready flag.
    virtual bool IsReady() const = 0;
    // Lift units: the IAP bit of the last status answer.
    virtual bool SupportsIap() const = 0;

    // Lift-unit parameters: firmware version word and NVRAM marker, 0 until reported.
    virtual int GetVersionWord() const = 0;
    virtual int GetNvramMarker() const = 0;
    // Node devices: set by every module-parameter answer; null for lift units.
    virtual Event* GetPagesReady() = 0;

    // The page gave up waiting for the end of its slot's voice link: it counts as ended.
    virtual void EndVoiceLink() = 0;
    // After the probe was answered: waits at most ms for the identification to be whole
    // (node devices whose status came alone); returns at once when it is.
    virtual void AwaitIdentification(int ms) = 0;

    virtual bool LockOthers(int ownPage) = 0;
    virtual void UnlockAll() = 0;
};
