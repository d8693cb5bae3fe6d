#include "HubDevice.h"

std::string HubDevice::GetAddressText() const { return m_info.m_hubAddress.ToString(); }

std::string HubDevice::GetDescription() const { return BuildDescription(true); }
