#pragma once
#include "FirmwareEntry.h"
#include "HttpDownload.h"

#include <cstdint>
#include <string>

class CFirmwareCatalog;

// Verified local copies of the catalogue's images in ".\firmwares\", named by the last part of
// their URL. Used by the worker thread only.
class CFirmwareCache {
public:
    explicit CFirmwareCache(const CFirmwareCatalog& catalog) : m_catalog(catalog) {}

    // True when a verified copy is in the cache and the entry's m_strLocalPath names it; a
    // missing or rejected copy is downloaded again through proxy within limits, three checks at
    // most. The limits' cancel ends it between the checks and inside a download.
    bool EnsureFirmwareFile(FirmwareEntry* entry, const std::string& proxy, const HttpLimits& limits = {});
    // The same look at the cached copy without a download: nothing is deleted, nothing logged.
    bool FindCached(FirmwareEntry* entry) const;

    // The cache file name of a URL: the part after the last '/' once query and fragment are
    // gone; empty when that is not a safe plain name.
    static std::string CacheFileName(const std::string& url);
    static std::string Folder();

private:
    // Devices loading, right now, any image of this file name.
    int32_t UsersOf(const std::string& fileName) const;
    // Some entry of the catalogue is cached under this file name.
    bool UsesName(const std::string& fileName) const;
    // Removes the temporary downloads that no live download holds.
    void RemoveStaleParts(const std::string& folder) const;

    const CFirmwareCatalog& m_catalog;
    bool m_bSwept = false;
};
