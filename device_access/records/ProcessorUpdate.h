#pragma once
#include "DeviceState.h"
#include "Version.h"

#include <cstdint>
#include <string>

struct FirmwareEntry;

// The update of one processor slot of a device. Written by the worker only.
struct ProcessorUpdate {
    // Order of the step durations in m_llTimes.
    enum Step { Init = 0, PageInit = 1, Erase = 2, Load = 3, Activate = 4, Reinit = 5, StepCount = 6 };

    Version m_versionBefore;
    Version m_versionNew;
    std::string m_strTypeBefore;
    std::string m_strTypeAfter;
    int64_t m_llTimes[StepCount] = {0, 0, 0, 0, 0, 0};  // milliseconds
    DeviceState m_nResult = DeviceState::NoFailure;   // the busy code a failed step held
    FirmwareEntry* m_pEntry = nullptr;
    int32_t m_nTargetPage = -1;
};
