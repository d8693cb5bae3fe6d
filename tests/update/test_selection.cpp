/*
 * Table-driven tests of how the firmware catalogue chooses an image for each processor slot.
 * Catalogue turns rows of E into FirmwareEntry objects that it owns and lists in a
 * CFirmwareCatalog. Identify fills in a device's reported identity, version, localisation and
 * processor versions. Each case then calls SelectFirmware, or SelectFirmwarePair for a device with
 * a partner, and compares the returned selection as a map from slot to entry index, where a null
 * selection is an empty map. The test deletes every selection it receives.
 */
#include "FirmwareCatalog.h"
#include "HubDevice.h"
#include "LiftDevice.h"

#include <gtest/gtest.h>
#include <map>
#include <memory>

namespace {
// Every entry gets kPlatform, and E's type defaults to kType, matching what Identify writes into
// the device. Cases therefore differ only where they set class, localisation, processor or type.
constexpr int kPlatform = 2, kType = 3;

// One catalogue row: class, the two halves of the localisation (first, second), processor slot and
// version text. Type may be overridden to break the identity match.
struct E {
    int cls, first, second, processor;
    const char* version;
    int type = kType;
};

// A processor the device reports: its slot, flag and version, passed to SetCpuVersion.
struct Cpu {
    int slot;
    uint8_t flag;
    const char* version;
};

// Builds a Version by assigning the text to it.
Version V(const char* text)
{
    Version v;
    v = text;
    return v;
}

class Catalogue {
public:
    explicit Catalogue(const std::vector<E>& entries) : catalog(nullptr)
    {
        for (const E& e : entries) {
            // Entries are listed in row order, so a row's position is the index that Chosen
            // reports. owned keeps each entry alive for as long as the catalogue points at it.
            auto entry = std::make_unique<FirmwareEntry>();
            entry->m_nClass = e.cls;
            entry->m_nPlatform = kPlatform;
            entry->m_nType = e.type;
            // The cast keeps only the low byte: a processor of 258 becomes slot 2, which the
            // low-byte case expects to match its CPU in slot 2.
            entry->m_nProcessor = static_cast<uint8_t>(e.processor);
            entry->m_localization.first = e.first;
            entry->m_localization.second = e.second;
            entry->m_version = e.version;
            catalog.m_entries.push_back(entry.get());
            owned.push_back(std::move(entry));
        }
    }
    // Slot -> index of the chosen entry in the catalogue.
    std::map<int, int> Chosen(const FirmwareSelection* s) const
    {
        std::map<int, int> out;
        // A null selection gives an empty map, the same as a case that expects nothing to be
        // chosen.
        if (!s) return out;
        // Only slots 0 to 14 are read; the cases with slot 15 or 255 expect nothing to be chosen
        // there.
        for (int slot = 0; slot < 15; ++slot)
            for (size_t i = 0; i < catalog.m_entries.size(); ++i)
                if ((*s)[slot] == catalog.m_entries[i]) out[slot] = static_cast<int>(i);
        return out;
    }
    CFirmwareCatalog catalog;
    std::vector<std::unique_ptr<FirmwareEntry>> owned;
};

// Writes the identity that selection compares: answer format, class, platform, type, version and
// localisation, plus one processor version for each listed CPU slot.
void Identify(UpdatableDevice& d, int format, int cls, const char* version, uint8_t localization,
              const std::vector<Cpu>& cpus)
{
    d.m_info.m_nAnswerFormat = format;
    d.m_info.m_nClass = cls;
    d.m_info.m_nPlatform = kPlatform;
    d.m_info.m_nType = kType;
    d.m_info.SetVersion(V(version));
    d.m_info.m_nLocalization = localization;
    for (const Cpu& c : cpus) {
        ProcessorVersion cpu;
        cpu.m_nFlag = c.flag;
        cpu.m_version = c.version;
        d.m_info.SetCpuVersion(c.slot, cpu);
    }
}
}  // namespace

TEST(FirmwareSelection, SelectFirmwareRules)
{
    struct Case {
        const char* name;
        DeviceKind kind;
        int format, cls;
        const char* version;
        uint8_t localization;
        std::vector<Cpu> cpus;
        std::vector<E> entries;
        std::map<int, int> expected;
    } cases[] = {
        {"lift: the first newer entry wins", DeviceKind::Lift, 1, 12, "1.0.0", 0, {},
         {{12, 1, 1, 0, "1.0.1"}, {12, 1, 1, 0, "1.0.2"}}, {{0, 0}}},
        {"lift: equal or older is never chosen", DeviceKind::Lift, 2, 12, "1.0.1", 0, {},
         {{12, 1, 1, 0, "1.0.1"}, {12, 1, 1, 0, "1.0.0"}, {12, 1, 1, 0, "0.0.1.0.1"}}, {}},
        {"lift: four numbers beat three", DeviceKind::Lift, 1, 16, "1.2.3", 0, {}, {{16, 1, 1, 0, "0.1.2.4"}},
         {{0, 0}}},
        {"lift: class 15 is not a lift class", DeviceKind::Lift, 2, 15, "1.0.0", 0, {}, {{15, 1, 1, 0, "2.0.0"}}, {}},
        {"node device: any class, slot 1", DeviceKind::Frm, 2, 15, "1.0.0", 0, {}, {{15, 1, 1, 7, "2.0.0"}},
         {{1, 0}}},
        {"node device of the other family", DeviceKind::Dvn, 1, 3, "1.0.0", 0, {}, {{3, 1, 1, 0, "1.0.5"}}, {{1, 0}}},
        {"localisation 1:2 never qualifies in the short formats", DeviceKind::Lift, 1, 12, "1.0.0", 0, {},
         {{12, 1, 2, 0, "2.0.0"}, {12, 2, 1, 0, "2.0.0"}}, {}},
        {"identity must match", DeviceKind::Lift, 1, 12, "1.0.0", 0, {},
         {{11, 1, 1, 0, "2.0.0"}, {12, 1, 1, 0, "2.0.0", kType + 1}}, {}},
        {"format 3: the last qualifying entry wins", DeviceKind::Lift, 3, 12, "0.0.0", 5, {{3, 1, "2.0.1"}},
         {{12, 1, 5, 3, "2.0.5"}, {12, 1, 5, 3, "2.0.4"}}, {{3, 1}}},
        {"format 3: several processors", DeviceKind::Frm, 3, 40, "0.0.0", 5, {{0, 2, "1.0.0"}, {4, 3, "1.0.0"}},
         {{40, 2, 5, 0, "1.0.1"}, {40, 3, 5, 4, "1.0.1"}, {40, 3, 5, 4, "1.0.0"}}, {{0, 0}, {4, 1}}},
        {"short formats: slots 15 and above are ignored too", DeviceKind::Lift, 1, 12, "1.0.0", 0, {},
         {{12, 1, 1, 255, "2.0.0"}, {12, 1, 1, 15, "2.0.0"}}, {}},
        {"node device, format 2: slot 255 is ignored, a later entry is taken", DeviceKind::Frm, 2, 40, "1.0.0", 0, {},
         {{40, 1, 1, 255, "2.0.0"}, {40, 1, 1, 14, "1.5.0"}}, {{1, 1}}},
        {"format 3: slots 15 and above are ignored", DeviceKind::Lift, 3, 12, "0.0.0", 5, {{14, 1, "1.0.0"}},
         {{12, 1, 5, 15, "2.0.0"}, {12, 1, 5, 255, "2.0.0"}}, {}},
        {"format 3: deviceProcessor keeps the low byte", DeviceKind::Lift, 3, 12, "0.0.0", 5, {{2, 1, "1.0.0"}},
         {{12, 1, 5, 258, "2.0.0"}}, {{2, 0}}},
        {"format 3: a zero flag is no processor", DeviceKind::Lift, 3, 12, "0.0.0", 5, {{2, 0, "1.0.0"}},
         {{12, 0, 5, 2, "2.0.0"}}, {}},
        {"format 3: flag and localisation must match", DeviceKind::Lift, 3, 12, "0.0.0", 5, {{2, 1, "1.0.0"}},
         {{12, 2, 5, 2, "2.0.0"}, {12, 1, 6, 2, "2.0.0"}, {12, 1, 5, 2, "1.0.0"}}, {}},
        {"unknown answer format", DeviceKind::Lift, 0, 12, "1.0.0", 0, {}, {{12, 1, 1, 0, "2.0.0"}}, {}},
        {"terminal never gets a selection", DeviceKind::Terminal, 1, 12, "1.0.0", 0, {}, {{12, 1, 1, 0, "2.0.0"}},
         {}},
        {"monoblock is not selected here", DeviceKind::Monoblock, 2, 12, "1.0.0", 0, {}, {{12, 1, 1, 0, "2.0.0"}},
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Catalogue cat(c.entries);
        // Lift and terminal cases use a LiftDevice and all others a HubDevice. The kind is then
        // overwritten with the case's own, so a Monoblock or Dvn is a HubDevice.
        UpdatableDevice* d = c.kind == DeviceKind::Lift || c.kind == DeviceKind::Terminal
                                 ? static_cast<UpdatableDevice*>(Device::Create<LiftDevice>())
                                 : Device::Create<HubDevice>();
        d->m_nKind = c.kind;
        Identify(*d, c.format, c.cls, c.version, c.localization, c.cpus);
        const FirmwareSelection* s = cat.catalog.SelectFirmware(d);
        // A selection is returned exactly when the case expects some slot to be chosen.
        EXPECT_EQ(s != nullptr, !c.expected.empty());
        EXPECT_EQ(cat.Chosen(s), c.expected);
        // The caller deletes the returned selection.
        delete s;
    }
}

TEST(FirmwareSelection, PairRule)
{
    // Each case varies only the partner's processor 2 version, the partner's state, the device's
    // CPU flag and the rows. The device itself is a format 3 Monoblock of class 30 and
    // localisation 5, with CPU 2 at 0.0.0.4.0.
    struct Case {
        const char* name;
        const char* partnerVersion;  // of processor 2
        DeviceState partnerState;
        uint8_t flag;
        std::vector<E> entries;
        std::map<int, int> expected;
    } cases[] = {
        {"device half older", "0.0.0.1.9", DeviceState::Initialised, 1, {{30, 1, 5, 2, "0.1.9.4.1"}}, {{2, 0}}},
        {"neither half older", "0.0.0.1.9", DeviceState::Initialised, 1, {{30, 1, 5, 2, "0.1.9.4.0"}}, {}},
        {"partner half older", "0.0.0.1.8", DeviceState::Initialised, 1, {{30, 1, 5, 2, "0.1.9.4.0"}}, {{2, 0}}},
        {"first numbers decide first", "0.0.0.0.99", DeviceState::Initialised, 1, {{30, 1, 5, 2, "0.1.0.0.0"}},
         {{2, 0}}},
        {"the last qualifying entry wins", "0.0.0.1.0", DeviceState::NotUpdatable, 1,
         {{30, 1, 5, 2, "0.2.0.0.0"}, {30, 1, 5, 2, "0.1.5.0.0"}}, {{2, 1}}},
        {"a zero flag matches localisation 0", "0.0.0.1.0", DeviceState::Initialised, 0, {{30, 0, 5, 2, "0.2.0.0.0"}},
         {{2, 0}}},
        {"flag, localisation and identity must match", "0.0.0.1.0", DeviceState::Initialised, 1,
         {{30, 2, 5, 2, "0.2.0.0.0"}, {30, 1, 6, 2, "0.2.0.0.0"}, {31, 1, 5, 2, "0.2.0.0.0"}}, {}},
        {"slots 15 and above are ignored", "0.0.0.1.0", DeviceState::Initialised, 1, {{30, 1, 5, 15, "0.2.0.0.0"}},
         {}},
        {"partner waiting for its initialisation", "0.0.0.1.0", DeviceState::InitWaiting, 1,
         {{30, 1, 5, 2, "0.2.0.0.0"}}, {}},
        {"partner initialising", "0.0.0.1.0", DeviceState::Initialising, 1, {{30, 1, 5, 2, "0.2.0.0.0"}}, {}},
        {"partner failed", "0.0.0.1.0", DeviceState::Failed, 1, {{30, 1, 5, 2, "0.2.0.0.0"}}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Catalogue cat(c.entries);
        HubDevice* partner = Device::Create<HubDevice>();
        HubDevice* device = Device::Create<HubDevice>();
        device->m_nKind = DeviceKind::Monoblock;
        // Partners that are waiting for initialisation, initialising or failed get no selection in
        // the cases above.
        partner->m_nState = c.partnerState;
        Identify(*device, 3, 30, "0.0.0", 5, {{2, c.flag, "0.0.0.4.0"}});
        ProcessorVersion theirs;
        theirs.m_version = c.partnerVersion;
        partner->m_info.SetCpuVersion(2, theirs);
        const FirmwareSelection* s = cat.catalog.SelectFirmwarePair(partner, device);
        EXPECT_EQ(cat.Chosen(s), c.expected);
        // PartnerPending is true only for InitWaiting and Initialising, so Failed gives no
        // selection without being pending.
        EXPECT_EQ(CFirmwareCatalog::PartnerPending(partner),
                  c.partnerState == DeviceState::InitWaiting || c.partnerState == DeviceState::Initialising);
        delete s;
    }
}

// With no partner, SelectFirmwarePair returns null even though a newer matching row exists.
TEST(FirmwareSelection, NoPartnerNoSelection)
{
    Catalogue cat({{30, 1, 5, 2, "0.2.0.0.0"}});
    HubDevice* device = Device::Create<HubDevice>();
    Identify(*device, 3, 30, "0.0.0", 5, {{2, 1, "0.0.0.0.0"}});
    EXPECT_EQ(cat.catalog.SelectFirmwarePair(nullptr, device), nullptr);
}
