/*
 * Gives a CPunct CStreet streets and CGroup groups, the groups under its embedded root group.
 */
#include "Punct.h"

#include "Group.h"
#include "Street.h"

std::unique_ptr<CStreetB> CPunct::NewStreet() { return std::make_unique<CStreet>(this); }

std::unique_ptr<CGroupB> CPunct::NewGroup() { return std::make_unique<CGroup>(&m_groupRoot, this); }
