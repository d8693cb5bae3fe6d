/*
 * Turns slot and device type codes into display names from the string resources, and falls back to
 * the numbers themselves for codes that have no name.
 */
#include "TypeNames.h"

#include "ConfigXml.h"
#include "Text.h"

namespace {
// String ids of the type names (resources/typenames.tsv).
constexpr int kSlotBase = 46100;       // + slot type code 0 to 59
constexpr int kSlotUnknown = 46160;    // -1
constexpr int kSlotLocal = 46161;      // 1001
constexpr int kSlotCentral = 46162;    // 1002
constexpr int kDevBase = 46200;        // + type 4, 6, 7, 9, 16, 18, 19
constexpr int kDev8 = 46220;           // + 0: subtypes 1-6, + 1: 7-9, + 2: other
constexpr int kDev10 = 46223;          // + 0: subtype 1, + 1: 3, + 2: other
constexpr int kFamily11 = 46230;
constexpr int kFamily12 = 46231;
constexpr int kFamily14 = 46232;
constexpr int kSub11 = 46300;          // + subtype 0 to 78
constexpr int kSub12 = 46400;
constexpr int kSub14 = 46500;
constexpr int kSubtypes = 79;

bool IsModelSlot(int type)
{
    return (type >= 0 && type <= 8) || type == 32 || type == 33 || (type >= 36 && type <= 41) ||
           (type >= 50 && type <= 59) || type == 34 || type == 35 || type == 43;
}
}  // namespace

std::string GetSlotTypeName(int type)
{
    if (type == -1) return GetResString(kSlotUnknown);
    if (type == 1001) return GetResString(kSlotLocal);
    if (type == 1002) return GetResString(kSlotCentral);
    // Codes in the IsModelSlot set index from kSlotBase, so 36 gives string 46136. Any other code,
    // such as 20, comes back as the plain number "20".
    if (IsModelSlot(type)) return GetResString(kSlotBase + type);
    return Format("%d", type);
}

std::string DevTypeName(int type, int subType)
{
    bool known = subType >= 0 && subType < kSubtypes;
    switch (type) {
    case 4:
    case 6:
    case 7:
    case 9:
    case 16:
    case 18:
    case 19:
        return GetResString(kDevBase + type);
    case 8:
        // Type 8 has three names chosen by subtype range: subtype 7 picks 46221, and subtype 0 or
        // 12 picks 46222.
        return GetResString(kDev8 + (subType >= 1 && subType <= 6 ? 0 : subType >= 7 && subType <= 9 ? 1 : 2));
    case 10:
        return GetResString(kDev10 + (subType == 1 ? 0 : subType == 3 ? 1 : 2));
    case 11:
        // A subtype in 0..78 has its own name, so type 11 with subtype 5 gives 46305. Any other
        // subtype gives the family name followed by the number, as in "... (90)".
        return known ? GetResString(kSub11 + subType) : GetResString(kFamily11) + Format(" (%d)", subType);
    case 12:
        return known ? GetResString(kSub12 + subType) : GetResString(kFamily12) + Format(" (%d)", subType);
    case 14:
        return GetResString(kFamily14) + " " + (known ? GetResString(kSub14 + subType) : Format(" (%d)", subType));
    default:
        // Unknown types show both numbers, so type 3 with subtype 2 gives "(3) (2)".
        return Format("(%d) (%d)", type, subType);
    }
}
