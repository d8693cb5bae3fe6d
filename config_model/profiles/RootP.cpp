/*
 * Makes the places of a view profile as CPunctP objects.
 */
#include "RootP.h"

#include "PunctP.h"

std::unique_ptr<CPunctB> CRootP::NewPunct() { return std::make_unique<CPunctP>(this); }
