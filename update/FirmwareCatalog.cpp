/*
 * Turns the catalogue XML into owned entries and picks, for a device, the entries newer than what
 * it reports. LoadEntry keeps an entry only when all required attributes are present, its hash is
 * 32 hex digits and its size is positive and within the image limit. The two selectors return a
 * heap selection that the caller then owns. The Download overloads refuse the default server
 * before any request and turn each failed transfer into a thrown Error.
 */
#include "FirmwareCatalog.h"

#include "AppLogs.h"
#include "BadLog.h"
#include "Error.h"
#include "ErrorXML.h"
#include "HttpDownload.h"
#include "HubDevice.h"
#include "KavrexCfg.h"
#include "LogText.h"
#include "NumberText.h"
#include "SystemError.h"
#include "TempFile.h"
#include "Text.h"
#include "XmlDocument.h"

#include <cctype>
#include <memory>
#include <stdexcept>

namespace {
constexpr int kNoServerText = 47101;
constexpr int kReadAction = 41077;  // "Ошибка при чтении"

// An integer attribute: false when absent; a text that does not convert ends the parse.
bool ReadInt(const XmlNode& element, const char* attr, const char* nameInError, int32_t& value)
{
    const auto text = element.Attribute(attr);
    if (!text) return false;
    // A present value that does not convert throws ErrorXML with the converter's code; LoadEntry
    // catches this only for fileSize, so from the identity attributes it ends LoadXml.
    if (const int32_t code = TextToInt32(*text, value); code != 0) throw ErrorXML(kReadAction, code, "", nameInError);
    return true;
}

bool ReadText(const XmlNode& element, const char* attr, std::string& value)
{
    const auto text = element.Attribute(attr);
    // An absent attribute leaves value as it was, so a reused buffer keeps its old text; callers
    // go by the return value.
    if (text) value = *text;
    return text.has_value();
}

bool IsMd5Hex(const std::string& s)
{
    if (s.size() != 32) return false;
    // The cast to unsigned char keeps isxdigit defined for bytes above 127; upper- and lower-case
    // digits both pass.
    for (unsigned char c : s)
        if (!std::isxdigit(c)) return false;
    return true;
}

bool MatchesIdentity(const FirmwareEntry& e, const LiftUpdateInfo& info)
{
    return e.m_nClass == info.m_nClass && e.m_nType == info.m_nType && e.m_nPlatform == info.m_nPlatform;
}

bool IsLiftClass(int32_t c) { return (c >= 10 && c <= 14) || c == 16; }

// (a1, a2) before (b1, b2), first number first.
bool PairLess(int32_t a1, int32_t a2, int32_t b1, int32_t b2) { return a1 < b1 || (a1 == b1 && a2 < b2); }
}  // namespace

namespace {
// Without a configured server the request could only wait for a name that never resolves.
void RefuseDefaultServer(const std::string& url)
{
    // rfind at position 0 tests only for the prefix; the appended '/' keeps a longer host name
    // that merely starts with the default from matching.
    if (url.rfind(std::string(kDefaultFirmwareServer) + "/", 0) != 0) return;
    // The code's text is registered before FormatErrorText builds the message for it.
    RegisterErrorText(kHttpNoServerCode, GetString(kNoServerText));
    SetLastSystemError(kHttpNoServerCode);
    throw Error(FormatErrorText("InternetOpenUrl", kHttpNoServerCode), kHttpNoServerCode);
}

int Outcome(const HttpDownload::Result& r)
{
    // Never returns anything but 0: a failed result throws Error built from the failing call's
    // name and code.
    if (r.ok) return 0;
    const std::string text = FormatErrorText(r.call, r.code);
    SetLastSystemError(r.code);
    throw Error(text, r.code);
}
}  // namespace

int CFirmwareCatalog::Download(const std::string& url, const std::string& path, const std::string& proxy,
                               int64_t maxBytes, const HttpLimits& limits)
{
    RefuseDefaultServer(url);
    return Outcome(HttpDownload::ToFile(url, path, proxy, maxBytes, limits));
}

int CFirmwareCatalog::Download(const std::string& url, TempFile& file, const std::string& proxy, int64_t maxBytes,
                               const HttpLimits& limits)
{
    RefuseDefaultServer(url);
    return Outcome(HttpDownload::ToDescriptor(url, file.Descriptor(), proxy, maxBytes, limits));
}

bool CFirmwareCatalog::PartnerPending(const HubDevice* partner)
{
    // One atomic load, so both comparisons see the same state even while another thread changes
    // it.
    const DeviceState s = partner->m_nState.load();
    return s == DeviceState::InitWaiting || s == DeviceState::Initialising;
}

FirmwareSelection* CFirmwareCatalog::SelectFirmware(Device* device) const
{
    try {
        const DeviceKind kind = device->m_nKind.load();
        // Only these three kinds, and only an UpdatableDevice record, are considered; anything
        // else yields null.
        if (kind != DeviceKind::Lift && kind != DeviceKind::Dvn && kind != DeviceKind::Frm) return nullptr;
        const auto* d = dynamic_cast<const UpdatableDevice*>(device);
        if (!d) return nullptr;
        const LiftUpdateInfo& info = d->m_info;
        const bool lift = kind == DeviceKind::Lift;
        const int32_t format = info.m_nAnswerFormat.load();
        const Version version = info.GetVersion();

        auto selection = std::make_unique<FirmwareSelection>();
        bool found = false;
        for (FirmwareEntry* e : m_entries) {
            const unsigned p = e->m_nProcessor;
            // The selection and the per-processor data have 15 slots, whatever the format.
            if (p >= FirmwareSelection::kSlots) continue;
            // Formats 1 and 2 compare the whole device version and stop at the first qualifying
            // entry in file order, in slot 0 for a lift and slot 1 otherwise; a format outside 1
            // to 3 selects nothing.
            if (format == 1 || format == 2) {
                if ((!lift || IsLiftClass(e->m_nClass)) && MatchesIdentity(*e, info) && e->m_localization.first == 1 &&
                    e->m_localization.second == 1 && version < e->m_version) {
                    (*selection)[lift ? 0 : 1] = e;
                    return selection.release();
                }
            } else if (format == 3) {
                // The entry's processor number picks the CPU version, whose flag must be nonzero
                // and equal the localization's first part; the CPU version must be strictly older.
                const ProcessorVersion cpu = info.GetCpuVersion(static_cast<int>(p));
                if (cpu.m_nFlag != 0 && cpu.m_nFlag == e->m_localization.first && MatchesIdentity(*e, info) &&
                    info.m_nLocalization == e->m_localization.second && cpu.m_version < e->m_version) {
                    (*selection)[p] = e;  // the last qualifying entry wins
                    found = true;
                }
            }
        }
        // release hands the selection to the caller; when nothing qualified, the unique_ptr frees
        // it.
        return found ? selection.release() : nullptr;
    } catch (...) {
        // The exception is counted and swallowed, so a failure looks like nothing newer.
        CountCaught(149);
    }
    return nullptr;
}

FirmwareSelection* CFirmwareCatalog::SelectFirmwarePair(HubDevice* partner, HubDevice* device) const
{
    try {
        // The partner's half of the version is valid only once it has been initialised.
        if (!partner || PartnerPending(partner) || partner->m_nState.load() == DeviceState::Failed) return nullptr;
        const LiftUpdateInfo& info = device->m_info;
        const LiftUpdateInfo& other = partner->m_info;

        auto selection = std::make_unique<FirmwareSelection>();
        bool found = false;
        for (FirmwareEntry* e : m_entries) {
            const unsigned p = e->m_nProcessor;
            if (p >= FirmwareSelection::kSlots) continue;
            const ProcessorVersion mine = info.GetCpuVersion(static_cast<int>(p));
            const ProcessorVersion theirs = other.GetCpuVersion(static_cast<int>(p));
            // Entry numbers 1 and 2 are compared with the partner's numbers 3 and 4, entry numbers
            // 3 and 4 with this device's numbers 3 and 4.
            const int32_t* a = theirs.m_version.m_nNumbers;
            const int32_t* b = mine.m_version.m_nNumbers;
            const int32_t* v = e->m_version.m_nNumbers;
            // Either half being older qualifies: partner (2, 5) against entry (2, 6) gives true
            // even when this device's half is equal.
            const bool older = PairLess(a[3], a[4], v[1], v[2]) || PairLess(b[3], b[4], v[3], v[4]);
            // Unlike format 3 above, a zero flag is not excluded; the last qualifying entry per
            // slot wins.
            if (mine.m_nFlag == e->m_localization.first && MatchesIdentity(*e, info) &&
                info.m_nLocalization == e->m_localization.second && older) {
                (*selection)[p] = e;
                found = true;
            }
        }
        return found ? selection.release() : nullptr;
    } catch (...) {
        CountCaught(157);
    }
    return nullptr;
}

void CFirmwareCatalog::LoadXml(const std::string& path)
{
    XmlDocument doc;
    if (!doc.LoadFile(path).ok) throw std::runtime_error("Unable to load XML document into the parser");
    for (XmlNode top = doc.FirstChild(); top; top = top.NextSibling()) {
        // Every top-level firmwares element is read, and within it only firmware elements.
        if (!top.IsElement() || !top.NameIs("firmwares")) continue;
        for (XmlNode element = top.FirstChild(); element; element = element.NextSibling())
            if (element.IsElement() && element.NameIs("firmware")) LoadEntry(element);
    }
}

void CFirmwareCatalog::LoadEntry(const XmlNode& element)
{
    CBadLog& log = m_pBadLog ? *m_pBadLog : BadLog();
    auto e = std::make_unique<FirmwareEntry>();
    // complete is combined with &= so every attribute is still read after one is missing; a later
    // unconvertible integer therefore still throws.
    bool complete = ReadInt(element, "deviceClass", "deviceClass", e->m_nClass);
    complete &= ReadInt(element, "devicePlatform", "deviceIdentifier", e->m_nPlatform);
    complete &= ReadInt(element, "deviceType", "deviceType", e->m_nType);
    std::string text;
    if (ReadText(element, "deviceLocalization", text)) {
        e->m_localization = text;
    } else {
        complete = false;
    }
    int32_t processor = 0;
    if (ReadInt(element, "deviceProcessor", "deviceProcessor", processor)) {
        // Only the low byte is kept: 271 becomes 15, which selection skips, and 256 becomes 0.
        e->m_nProcessor = static_cast<uint8_t>(processor & 0xFF);
    } else {
        complete = false;
    }
    if (ReadText(element, "version", text)) {
        e->m_version = text;
        // The count is 4 when the second number is nonzero, otherwise 3, whatever the text
        // contained.
        e->m_version.m_nCount = e->m_version.m_nNumbers[1] != 0 ? 4 : 3;
    } else {
        complete = false;
    }
    complete &= ReadText(element, "url", e->m_strUrl);
    ReadText(element, "date", e->m_strDate);
    ReadText(element, "description", e->m_strDescription);
    ReadText(element, "note", e->m_strNote);
    // Here a non-numeric fileSize only drops this entry with a log line instead of ending the
    // parse.
    try {
        complete &= ReadText(element, "fileHash", e->m_strHash);
        complete &= ReadInt(element, "fileSize", "fileSize", e->m_nSize);
    } catch (const ErrorXML& x) {
        log.LogError("Нет размера файла или хеша файла: " + LogText(e->m_strUrl) + " .", x.m_nCode);
        return;
    }
    // An image without a usable digest or size could never be verified.
    if (!IsMd5Hex(e->m_strHash) || e->m_nSize <= 0) complete = false;
    if (!complete) {
        log.LogError("Нет важных полей у файла: " + LogText(e->m_strUrl) + " .", -1);
        return;
    }
    // A size equal to kImageMaxBytes still passes.
    if (e->m_nSize > kImageMaxBytes) {
        log.LogError(Format("Размер файла больше %d байт: %s .", kImageMaxBytes, LogText(e->m_strUrl).c_str()), 0);
        return;
    }
    // The raw pointer is taken before the move, which leaves e null; the object itself stays put,
    // so m_entries remains valid.
    m_entries.push_back(e.get());
    m_owned.push_back(std::move(e));
}
