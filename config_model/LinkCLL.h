/*
 * Holds one link's settings as plain fields keyed by link number. The address arrays and the MAC
 * start zeroed, and the integer settings other than the number start at 255.
 */
#pragma once
#include <cstdint>
#include <string>

// One communication link of a slot.
class CLinkCLL {
public:
    int TabKey() const { return m_nNumber; }

    int m_nNumber = 0;
    int m_nUM = 255;
    int m_nSlot = 255;
    int m_nTimeLife = 255;
    int m_nTypModem = 255;
    int m_nTimeLink = 255;
    std::string m_strFone;
    uint8_t m_IP[4] = {};
    uint8_t m_IPDop1[4] = {};
    uint8_t m_IPDop2[4] = {};
    uint8_t m_Mask[4] = {};
    uint8_t m_GTW[4] = {};
    uint8_t m_MAC[6] = {};
    uint16_t m_nDataPort = 0;
    uint16_t m_nVoicePort = 0;
    std::string m_strNote;
};
