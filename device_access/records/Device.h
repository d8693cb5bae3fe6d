#pragma once
#include "DeviceKind.h"
#include "DeviceSource.h"
#include "DeviceState.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

// The record of one device of an update run (or of one further-processor row). Records are
// made once and live until the process ends; maps and queries hold them by pointer.
class Device {
public:
    virtual ~Device() = default;
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;

    virtual std::string GetAddressText() const;
    // Slot index of the next processor to update, or -1.
    virtual int32_t NextProcessor();
    virtual bool HasNextProcessor() const;

    // For a kind or code outside the tables these show a box (posted, never waited for, off the
    // window's thread) and answer "Ошибка" / "Ошибочное состояние".
    std::string GetTypeName() const;
    std::string GetStateName() const;

    std::string GetAttention() const;
    void SetAttention(std::string text);

    // Makes a record that is kept for the rest of the process.
    template <class T, class... Args>
    static T* Create(Args&&... args)
    {
        auto record = std::make_unique<T>(std::forward<Args>(args)...);
        Keep(record.get());
        return record.release();
    }

    std::atomic<DeviceKind> m_nKind;
    const int32_t m_nId;  // from a process-wide counter starting at 1: id order is creation order
    std::atomic<DeviceState> m_nState{DeviceState::InitWaiting};
    std::atomic<DeviceState> m_nPrevState{DeviceState::InitWaiting};
    std::atomic<uint64_t> m_hItem{0};  // opaque tree item id of the device's lift node; 0 none
    DeviceSource m_nSource = DeviceSource::Undefined;
    std::atomic<int64_t> m_llStepStart{0};  // TickMs() when the current busy stage started

protected:
    explicit Device(DeviceKind kind);
    // A box of this record's own: shown on the window's thread, else logged and posted.
    static void ShowRecordBox(const std::string& text);

private:
    static void Keep(Device* record);

    mutable std::mutex m_textLock;  // leaf
    std::string m_strAttention;     // why the device needs attention
};
