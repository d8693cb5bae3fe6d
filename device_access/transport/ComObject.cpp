// The dispatch complex's servers are services on the session bus; this is where a class id
// becomes its bus client.
#include "ComObject.h"

#include "ComServerTable.h"
#include "DBusCommClient.h"
#include "DBusTextClient.h"

#include <strings.h>

namespace {
// A bus client that callers reach both as a ComInterface and as its server interface.
template <class Client>
class ComClient final : public ComInterface, public Client {
public:
    using Client::Client;
};

template <class Client, class... Args>
ComObjectResult Open(Args&&... args)
{
    auto p = std::make_shared<ComClient<Client>>(std::forward<Args>(args)...);
    const int32_t hr = p->Open();
    if (hr < 0) return {hr, nullptr};
    return {hr, std::move(p)};
}
}  // namespace

ComObjectResult CreateComObject(const std::string& clsid, const std::string& iid)
{
    RegisterComErrorTexts();
    const ComServerEntry* e = FindComServer(clsid);
    if (!e) return {ComResult::kClassNotRegistered, nullptr};
    if (strcasecmp(e->iid, iid.c_str()) != 0) return {ComResult::kNoInterface, nullptr};
    if (e == &CommServerEntry()) return Open<DBusCommClient>();
    return Open<DBusTextClient>(*e);
}
