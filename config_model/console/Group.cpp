/*
 * Makes each nested group of a group a CGroup that shares the group's place.
 */
#include "Group.h"

// The new group's parent is this group, and it takes this group's place.
std::unique_ptr<CGroupB> CGroup::NewGroup() { return std::make_unique<CGroup>(this, m_pPunct); }
