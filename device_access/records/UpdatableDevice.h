#pragma once
#include "Device.h"
#include "FirmwareSelection.h"
#include "LiftUpdateInfo.h"

#include <atomic>
#include <cstdint>
#include <string>

// What lift units and node devices have alike: the update data, the chosen firmware and the
// processor being updated.
class UpdatableDevice : public Device {
public:
    int32_t NextProcessor() override;
    bool HasNextProcessor() const override;

    // The processor slot whose update record receives times and results: the chosen one,
    // else 1 for the per-processor answer format and 0 for the others. Throws
    // KavrexException while the answer format is unknown.
    int32_t GetProcessorIndex() const;

    LiftUpdateInfo m_info;
    // Published once its update records are filled; owned by the record from then on.
    std::atomic<FirmwareSelection*> m_pSelection{nullptr};
    std::atomic<int32_t> m_nProcessor{-1};  // 0 to 14 once NextProcessor chose one
    std::atomic<uint8_t> m_bGgs{0};         // the window has noted the voice link on

protected:
    explicit UpdatableDevice(DeviceKind kind) : Device(kind) {}
    // The tool-tip text; node devices add their version line.
    std::string BuildDescription(bool withVersion) const;

private:
    // First slot after `after` that has an entry, or -1.
    int32_t FindProcessorAfter(int32_t after) const;
};
