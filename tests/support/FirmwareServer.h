#pragma once
#include "ChildProcess.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

// The simulated firmware server on loopback, serving the folder "www" of the test's folder.
class FirmwareServer {
public:
    // rules: request path -> "404", "500", "wrong", "truncate", "stall", "drip" or "redirect:URL".
    // tls: HTTPS with a self-signed certificate that no client trusts unless given CertFile().
    explicit FirmwareServer(const std::map<std::string, std::string>& rules = {}, bool tls = false);
    bool Started() const { return m_port > 0; }
    // "http://127.0.0.1:<port>" (https with tls).
    std::string Base() const;
    std::string Url(const std::string& path) const { return Base() + path; }
    // The PEM copy of the server's certificate (tls only).
    std::string CertFile() const { return m_cert; }
    // A file under "www" at the request path.
    void AddFile(const std::string& path, const std::string& bytes) const;
    // "/upload/firmware/firmware.xml" made by the generator from table lines (image names
    // relative to "/upload/firmware/").
    bool WriteCatalogue(const std::vector<std::string>& tableLines) const;
    // One line per request: method, target, then "Name: value" of every header, tab-separated.
    std::vector<std::string> Requests() const;

private:
    std::string m_root, m_log, m_cert;
    int m_port = 0;
    bool m_tls = false;
    std::unique_ptr<ChildProcess> m_process;
};

// tinyproxy on a free loopback port with its own configuration and log in the test's folder.
class TinyProxy {
public:
    TinyProxy();
    bool Started() const { return m_port > 0; }
    // "127.0.0.1:<port>".
    std::string Address() const;
    std::string Log() const;

private:
    std::string m_log;
    int m_port = 0;
    std::unique_ptr<ChildProcess> m_process;
};

// Unsets every proxy variable, so a developer's settings never route a test's requests.
void ClearProxyEnvironment();
