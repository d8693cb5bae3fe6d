#pragma once
#include <string>

// Display text of the slot type that a slot reports; the code in decimal when unknown.
std::string GetSlotTypeName(int type);
// Display text of a device's type and subtype (CDev::GetTypeName).
std::string DevTypeName(int type, int subType);
