/*
 * Text of a node-device record: its address, its tool-tip with the version line, and its event-log
 * line, which stays empty if formatting throws.
 */
#include "HubDevice.h"

#include "Text.h"

std::string HubDevice::GetAddressText() const { return m_info.m_hubAddress.ToString(); }

std::string HubDevice::GetDescription() const { return BuildDescription(true); }

std::string HubDevice::Describe() const
{
    std::string text;
    try {
        text = Format("3,%d,%d,%d,%s", int(m_nKind.load()), int(m_nState.load()), int(m_nSource),
                      m_info.ToString().c_str());
    } catch (...) {
    }
    return text;
}
