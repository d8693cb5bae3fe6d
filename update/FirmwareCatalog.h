#pragma once
#include "FirmwareEntry.h"
#include "FirmwareSelection.h"
#include "HttpDownload.h"
#include "IapCodec.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CBadLog;
class TempFile;
class XmlNode;
class Device;
class HubDevice;

// The firmware catalogue ("firmware.xml"): its complete entries in file order. Filled once on
// the window's thread before the worker starts; entries are never freed.
class CFirmwareCatalog {
public:
    static constexpr int64_t kCatalogueMaxBytes = 16 << 20;
    // No page holds a larger image: an entry that declares more is refused.
    static constexpr int32_t kImageMaxBytes = kIapMaxFragments * kIapFragmentBytes;

    explicit CFirmwareCatalog(CBadLog* badLog) : m_pBadLog(badLog) {}
    CFirmwareCatalog(const CFirmwareCatalog&) = delete;
    CFirmwareCatalog& operator=(const CFirmwareCatalog&) = delete;

    // Fetches url into the file path through proxy (empty: the environment's settings); at most
    // maxBytes, within limits. Returns 0; every failure throws Error with the failing step, its
    // code and its text.
    static int Download(const std::string& url, const std::string& path, const std::string& proxy,
                        int64_t maxBytes = kCatalogueMaxBytes, const HttpLimits& limits = {});
    // The same into a temporary file, written through its own descriptor only.
    static int Download(const std::string& url, TempFile& file, const std::string& proxy,
                        int64_t maxBytes = kCatalogueMaxBytes, const HttpLimits& limits = {});

    // Appends the complete entries of the file. Ends with an exception on a malformed document
    // or attribute; the entries appended before stay.
    void LoadXml(const std::string& path);

    // The newest entries for a lift unit or an ordinary node device, or null (nothing newer).
    FirmwareSelection* SelectFirmware(Device* device) const;
    // The entries for a monoblock in slot 7, whose version is read from it and from its
    // partner in slot 6; null without a partner, while the partner is not initialised, and
    // when nothing is newer.
    FirmwareSelection* SelectFirmwarePair(HubDevice* partner, HubDevice* device) const;
    // The partner has not yet passed its initialisation (ask again on a later pass).
    static bool PartnerPending(const HubDevice* partner);

    std::vector<FirmwareEntry*> m_entries;
    CBadLog* m_pBadLog;  // null: the application's error log

private:
    void LoadEntry(const XmlNode& element);

    // The parsed entries live as long as the catalogue, that is until the program ends.
    std::vector<std::unique_ptr<FirmwareEntry>> m_owned;
};
