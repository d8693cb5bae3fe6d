/*
 * Text of a lift-unit record: the direct number as its address when positive, else
 * subnet:node:slot:address; the tool-tip; and the event-log line starting with 2, which stays
 * empty if formatting throws.
 */
#include "LiftDevice.h"

#include "Text.h"

#include <string>

std::string LiftDevice::GetAddressText() const
{
    if (m_info.m_nDirectNumber > 0) return std::to_string(m_info.m_nDirectNumber);
    return m_info.m_liftAddress.ToString();
}

std::string LiftDevice::GetDescription() const { return BuildDescription(false); }

std::string LiftDevice::Describe() const
{
    std::string text;
    try {
        text = Format("2,%d,%d,%d,%s", int(m_nKind.load()), int(m_nState.load()), int(m_nSource),
                      m_info.ToString().c_str());
    } catch (...) {
    }
    return text;
}
