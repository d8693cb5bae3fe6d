#pragma once
#include <cstdint>
#include <string>

// The program's Windows-style relative paths (".\Kavrex.cfg", "\..\Halvex\Halvex.Xml")
// as paths relative to the current folder: '\' becomes '/', a leading separator means ".".
std::string MapPath(const std::string& windowsPath);
// Folder of the program file, ending in '/'; empty when it cannot be read.
std::string ExeDir();
// Joins a folder and a name with exactly one '/'.
std::string JoinPath(const std::string& dir, const std::string& name);
// Opens a regular file for reading without waiting (the open of a FIFO would wait for a
// writer): the descriptor and its size, or -1 with errno set (EINVAL: not a regular file).
int OpenRegularFile(const std::string& path, int64_t& size);
