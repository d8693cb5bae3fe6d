#include "NodeTreeB.h"

CNodeTreeB::~CNodeTreeB()
{
    for (auto& c : m_vChild) c.reset();  // in vector order
}
