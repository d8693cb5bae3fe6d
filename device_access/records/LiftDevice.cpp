#include "LiftDevice.h"

#include <string>

std::string LiftDevice::GetAddressText() const
{
    if (m_info.m_nDirectNumber > 0) return std::to_string(m_info.m_nDirectNumber);
    return m_info.m_liftAddress.ToString();
}

std::string LiftDevice::GetDescription() const { return BuildDescription(false); }
