#pragma once
#include "HashError.h"

#include <cstdint>
#include <string>
#include <vector>

// MD5 of a whole file.
class CFileHash {
public:
    // The digest bytes; none for an empty file or one that cannot be read whole.
    std::vector<uint8_t> ComputeMD5(const std::string& fileName);
    // Two hexadecimal digits per byte (lower case unless asked); empty without digest bytes.
    std::string GetHashString(const std::string& fileName, bool upperCase = false);

    HashError m_error;
};
