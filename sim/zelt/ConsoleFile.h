#pragma once
#include "Scenario.h"

#include <string>

// The dispatcher console's file made from a scenario's geography: the same places, streets,
// houses and lifts that the simulated dispatch server serves, in the console's own encoding
// (windows-1251, declared in the file).
std::string ConsoleFileText(const Scenario& scenario);

// Where a program started in runDir finds the console file: runDir/../Halvex/Halvex.Xml.
std::string ConsoleFilePath(const std::string& runDir);

// Writes the console file for a program started in runDir, creating the folder "Halvex"
// beside it. Empty on success, else what went wrong.
std::string WriteConsoleFile(const Scenario& scenario, const std::string& runDir);
