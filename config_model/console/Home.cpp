/*
 * Makes each lift of a CHome a CLift of the location tree.
 */
#include "Home.h"

#include "Lift.h"

std::unique_ptr<CLiftB> CHome::NewLift() { return std::make_unique<CLift>(this); }
