#pragma once
#include <cstdint>
#include <string>

// Results of the dispatch complex's servers and of the bus client, HRESULT-like.
namespace ComResult {
constexpr int32_t kOk = 0;
constexpr int32_t kFail = static_cast<int32_t>(0x80004005);            // E_FAIL
constexpr int32_t kNoInterface = static_cast<int32_t>(0x80004002);     // E_NOINTERFACE
constexpr int32_t kInvalidArg = static_cast<int32_t>(0x80070057);      // E_INVALIDARG
constexpr int32_t kClassNotRegistered = static_cast<int32_t>(0x80040154);
constexpr int32_t kServerAbsent = static_cast<int32_t>(0x80080005);    // no owner of the bus name
constexpr int32_t kNoBus = static_cast<int32_t>(0x800706BA);           // the session bus is unreachable
constexpr int32_t kDisconnected = static_cast<int32_t>(0x80010108);    // the call failed on the bus
constexpr int32_t kTimeout = static_cast<int32_t>(0x8001011F);         // no answer in time
// The bus refused the call for its own limits (pending replies of one connection, memory):
// the connection and the server are fine, the same call may pass a moment later.
constexpr int32_t kRetryLater = static_cast<int32_t>(0x8001010A);      // RPC_E_SERVERCALL_RETRYLATER
}  // namespace ComResult

// Class and interface ids of the servers, in registry form.
extern const char* const CLSID_Comm;
extern const char* const IID_ICommSend;
extern const char* const IID_ICommReceive;
extern const char* const CLSID_ZeltDisp;
extern const char* const IID_IZeltDsp;
extern const char* const CLSID_ZeltMng;
extern const char* const IID_IZeltMng;

// One server class and the bus service that stands for it.
struct ComServerEntry {
    const char* clsid;
    const char* iid;      // the one interface the class offers
    const char* service;  // well-known bus name
    const char* path;
    const char* iface;
};

// The entry of a class id (compared without regard to case), or null.
const ComServerEntry* FindComServer(const std::string& clsid);
const ComServerEntry& CommServerEntry();

// Gives the results above their message texts (once; later calls do nothing).
void RegisterComErrorTexts();
