#pragma once
#include <string>

// The program's Windows-style relative paths (".\Kavrex.cfg", "\..\Halvex\Halvex.Xml")
// as paths relative to the current folder: '\' becomes '/', a leading separator means ".".
std::string MapPath(const std::string& windowsPath);
// Folder of the program file, ending in '/'; empty when it cannot be read.
std::string ExeDir();
// Joins a folder and a name with exactly one '/'.
std::string JoinPath(const std::string& dir, const std::string& name);
