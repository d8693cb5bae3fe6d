/*
 * Makes each house of a CStreet a CHome of the location tree.
 */
#include "Street.h"

#include "Home.h"

std::unique_ptr<CHomeB> CStreet::NewHome() { return std::make_unique<CHome>(this); }
