/*
 * Makes a profile group's nested groups, which share its place, and its lift references.
 */
#include "GroupP.h"

#include "LiftInGroupP.h"

std::unique_ptr<CGroupB> CGroupP::NewGroup() { return std::make_unique<CGroupP>(this, m_pPunct); }

std::unique_ptr<CLiftInGroup> CGroupP::NewLiftInGroup() { return std::make_unique<CLiftInGroupP>(this); }
