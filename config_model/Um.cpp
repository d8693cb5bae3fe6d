/*
 * Destroys the slots here, where CSlot is complete.
 */
#include "Um.h"

#include "Slot.h"

CUm::CUm(int number) : m_nNumber(number) {}

CUm::~CUm() = default;
