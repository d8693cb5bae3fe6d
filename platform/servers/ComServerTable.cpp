/*
 * Holds the fixed table that maps each server's class id to the bus service, object path and
 * interface standing for it, offers a lookup that ignores case, and registers message texts for
 * the ComResult codes.
 */
#include "ComServerTable.h"

#include "StringTable.h"
#include "SystemError.h"

#include <mutex>
#include <strings.h>

const char* const CLSID_Comm = "{5C906377-7DCF-4390-8A90-4D536D726F0E}";
const char* const IID_ICommSend = "{E3990688-5F54-4FE0-9529-21CCF07D6BD5}";
const char* const IID_ICommReceive = "{5CF864B4-A2A0-4C29-A6A7-E9BFD6F87AF9}";
const char* const CLSID_ZeltDisp = "{628D4819-9B62-46B0-8293-DF1566498B5D}";
const char* const IID_IZeltDsp = "{32CF3EC1-1DE7-4ABE-88B5-59C1B21FCE80}";
const char* const CLSID_ZeltMng = "{B6C8F1B4-3694-4981-B201-4617FB5991B4}";
const char* const IID_IZeltMng = "{3445978F-39CE-4520-98B0-F183067B0B6D}";

namespace {
// CommServerEntry returns kServers[0], so the Comm server must stay the first entry.
const ComServerEntry kServers[] = {
    {CLSID_Comm, IID_ICommSend, "org.zur.ZeltDrv", "/ZeltDrv", "org.zur.ZeltDrv.Comm"},
    {CLSID_ZeltDisp, IID_IZeltDsp, "org.zur.ZeltDisp", "/ZeltDisp", "org.zur.ZeltDisp.Geography"},
    {CLSID_ZeltMng, IID_IZeltMng, "org.zur.ZeltMng", "/ZeltMng", "org.zur.ZeltMng.Config"},
};
}  // namespace

const ComServerEntry* FindComServer(const std::string& clsid)
{
    for (const auto& e : kServers)
        if (strcasecmp(e.clsid, clsid.c_str()) == 0) return &e;
    return nullptr;
}

const ComServerEntry& CommServerEntry() { return kServers[0]; }

void RegisterComErrorTexts()
{
    static std::once_flag once;
    // call_once runs the registration one time even when several threads call it; each text comes
    // from the string table, or "String<id>" when that id is missing.
    std::call_once(once, [] {
        const struct {
            int32_t code;
            int id;
        } texts[] = {
            {ComResult::kFail, 48101},           {ComResult::kNoInterface, 48102},
            {ComResult::kInvalidArg, 48103},     {ComResult::kClassNotRegistered, 48104},
            {ComResult::kServerAbsent, 48105},   {ComResult::kNoBus, 48106},
            {ComResult::kDisconnected, 48107},   {ComResult::kTimeout, 48108},
            {ComResult::kRetryLater, 48109},
        };
        for (const auto& t : texts) RegisterErrorText(t.code, StringTable::TextOrString(t.id));
    });
}
