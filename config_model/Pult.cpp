/*
 * The destructor sits where CUm is complete, so the node table can free its nodes.
 */
#include "Pult.h"

#include "Um.h"

CPult::CPult(int number) : m_nNumber(number) {}

CPult::~CPult() = default;
