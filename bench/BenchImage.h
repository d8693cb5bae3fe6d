#pragma once
// For the page-load benches: a temporary working folder (page locks in it too) holding an image
// file of n bytes, with its catalogue entry.
#include "FirmwareEntry.h"

#include <cstdlib>
#include <fstream>
#include <unistd.h>

inline bool MakeBenchImage(int bytes, FirmwareEntry& entry)
{
    char dir[] = "/tmp/kavrex-bench-XXXXXX";
    if (!::mkdtemp(dir) || ::chdir(dir) != 0) return false;
    setenv("XDG_RUNTIME_DIR", dir, 1);
    {
        std::ofstream out("image.bin", std::ios::binary);
        for (int i = 0; i < bytes; ++i) out.put(static_cast<char>(i * 13));
    }
    entry.m_strLocalPath = "image.bin";
    entry.m_nSize = bytes;
    return true;
}
