#pragma once
#include <cstdint>
#include <memory>
#include <string>

// Base of every interface of the dispatch complex's servers; callers cast the interface
// they asked for to its own class.
class ComInterface {
public:
    virtual ~ComInterface() = default;
};

struct ComObjectResult {
    int32_t hr = 0;                          // the server call's result; negative on failure
    std::shared_ptr<ComInterface> pInterface;  // null on failure
};

// Creates a server object of the dispatch complex (class id and interface id in registry
// form, "{...}") as a local server with the one interface asked for. The implementation
// belongs to the transport, which knows the services that stand for the servers.
ComObjectResult CreateComObject(const std::string& clsid, const std::string& iid);
