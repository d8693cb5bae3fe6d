#pragma once
#include "HashError.h"
#include "Md5Digest.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// One MD5 computation; each step records its failure in m_error.
class CMd5 {
public:
    bool Acquire();
    bool Update(const uint8_t* data, size_t size);
    // Reads the digest and releases the computation.
    bool Finalize();
    // The digest bytes; none before Finalize.
    const std::vector<uint8_t>& GetHash() const { return m_hash; }

    HashError m_error;

private:
    bool Record(const char* step);

    Md5Digest m_digest;
    std::vector<uint8_t> m_hash;
};
