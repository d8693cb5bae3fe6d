// Loopback firmware server: serves a folder ("/upload/firmware/firmware.xml" and the images),
// reports its port on stdout, logs every request, ends by itself after a bounded time, and can
// misbehave per file.
//
//   kavrex_fwserver --root DIR [--log FILE] [--lifetime SECONDS] [--tls self-signed]
//                   [--cert-out FILE] [--rule PATH=404|500|wrong|truncate|stall|drip|redirect:URL]...
// With --tls it speaks HTTPS with a certificate of its own that nobody trusts, unless a client
// takes the copy that --cert-out writes (PEM).
// "drip" sends one byte of the file every 400 ms.
#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

namespace {
// Set by main at shutdown; drip and stall content providers poll it so that server.stop and the
// join can finish.
std::atomic<bool> g_stop{false};
volatile std::sig_atomic_t g_signalled = 0;

// Only sets a flag; main's wait loop polls it.
void OnSignal(int) { g_signalled = 1; }

struct Options {
    std::string root;
    std::string log;
    std::string certOut;
    int lifetimeS = 120;
    bool tls = false;
    // Keys are compared with the request path exactly; a later --rule for the same path replaces
    // the earlier one.
    std::map<std::string, std::string> rules;  // request path -> behaviour
};

bool ReadFileBytes(const std::string& path, std::string& out)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream s;
    s << in.rdbuf();
    out = s.str();
    return true;
}

// Waits until the server stops, in small steps.
void StallUntilStop()
{
    while (!g_stop.load()) std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

class RequestLog {
public:
    explicit RequestLog(const std::string& path)
    {
        // With no path nothing is opened, so m_out tests false and Write logs nothing.
        if (!path.empty()) m_out.open(path, std::ios::app);
    }
    void Write(const httplib::Request& req)
    {
        // Handlers may run on several server threads at once; the lock keeps their lines whole.
        std::lock_guard<std::mutex> g(m_mutex);
        if (!m_out) return;
        m_out << req.method << '\t' << req.target;
        for (const auto& [name, value] : req.headers) m_out << '\t' << name << ": " << value;
        m_out << '\n';
        // Flushed per request so the log can be read while the server runs.
        m_out.flush();
    }

private:
    std::mutex m_mutex;
    std::ofstream m_out;
};

bool ParseArgs(int argc, char** argv, Options& o)
{
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Every option takes a value; a trailing option without one fails the parse.
        if (i + 1 >= argc) return false;
        const std::string v = argv[++i];
        if (a == "--root") {
            o.root = v;
        } else if (a == "--log") {
            o.log = v;
        } else if (a == "--lifetime") {
            o.lifetimeS = std::stoi(v);
        } else if (a == "--cert-out") {
            o.certOut = v;
        } else if (a == "--tls") {
            // Any value other than "self-signed" leaves TLS off.
            o.tls = v == "self-signed";
        } else if (a == "--rule") {
            const auto eq = v.find('=');
            if (eq == std::string::npos) return false;
            o.rules[v.substr(0, eq)] = v.substr(eq + 1);
        } else {
            return false;
        }
    }
    // The root is required and the lifetime must be at least one second.
    return !o.root.empty() && o.lifetimeS > 0;
}

// A throw-away self-signed certificate for 127.0.0.1.
bool MakeSelfSigned(X509*& cert, EVP_PKEY*& key)
{
    key = EVP_RSA_gen(2048);
    cert = X509_new();
    if (!key || !cert) return false;
    ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
    X509_gmtime_adj(X509_getm_notBefore(cert), 0);
    // Valid from now for 24 hours.
    X509_gmtime_adj(X509_getm_notAfter(cert), 24 * 3600);
    // Version numbers start at 0, so 2 marks an X.509 v3 certificate, which the alternative-name
    // extension needs.
    X509_set_version(cert, 2);
    X509_set_pubkey(cert, key);
    // Clients match the address against the alternative names.
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
    X509_EXTENSION* san = X509V3_EXT_conf_nid(nullptr, &ctx, NID_subject_alt_name, "IP:127.0.0.1");
    if (!san) return false;
    X509_add_ext(cert, san, -1);
    X509_EXTENSION_free(san);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
    // Issuer equals subject and the certificate is signed with its own key, which makes it
    // self-signed.
    X509_set_issuer_name(cert, name);
    return X509_sign(cert, key, EVP_sha256()) > 0;
}

void Serve(const Options& o, RequestLog& log, const httplib::Request& req, httplib::Response& res)
{
    log.Write(req);
    const auto rule = o.rules.find(req.path);
    const std::string behaviour = rule == o.rules.end() ? "ok" : rule->second;
    // Error statuses are sent without touching the file, so they apply even to paths that do not
    // exist.
    if (behaviour == "404" || behaviour == "500") {
        res.status = std::stoi(behaviour);
        res.set_content("error page", "text/plain");
        return;
    }
    if (behaviour.rfind("redirect:", 0) == 0) {
        // Skips the 9 characters of "redirect:": "redirect:/other.bin" sends a 302 to
        // "/other.bin".
        res.set_redirect(behaviour.substr(9), 302);
        return;
    }
    std::string body;
    // Paths containing ".." are refused so that requests stay below the root; the path keeps its
    // leading '/'.
    if (req.path.find("..") != std::string::npos || !ReadFileBytes(o.root + req.path, body)) {
        res.status = 404;
        res.set_content("no such file", "text/plain");
        return;
    }
    // Only a name ending in ".xml" with something before it, such as "/a.xml", is sent as
    // text/xml.
    const std::string type = req.path.size() > 4 && req.path.substr(req.path.size() - 4) == ".xml"
                                 ? "text/xml"
                                 : "application/octet-stream";
    if (behaviour == "wrong") {
        // The length stays the same but every byte changes, so the size matches and the content
        // does not.
        for (char& c : body) c = static_cast<char>(c ^ 0x5A);
    } else if (behaviour == "drip") {
        auto shared = std::make_shared<std::string>(std::move(body));
        res.set_content_provider(shared->size(), type, [shared](size_t offset, size_t, httplib::DataSink& sink) {
            if (offset >= shared->size() || g_stop.load()) return false;
            // The first byte goes out at once and each later one after 400 ms: a 10-byte file
            // takes about 3.6 s.
            if (offset > 0) std::this_thread::sleep_for(std::chrono::milliseconds(400));
            sink.write(shared->data() + offset, 1);
            return true;
        });
        return;
    } else if (behaviour == "truncate" || behaviour == "stall") {
        // Announce the whole length, send a part, then close or go silent.
        const bool stall = behaviour == "stall";
        auto shared = std::make_shared<std::string>(std::move(body));
        res.set_content_provider(shared->size(), type,
                                 [shared, stall](size_t offset, size_t, httplib::DataSink& sink) {
                                     if (offset == 0) {
                                         // Stall sends one byte (none for an empty file); truncate
                                         // sends half, rounded down: 1001 bytes gives 500.
                                         const size_t part = stall ? std::min<size_t>(1, shared->size())
                                                                   : shared->size() / 2;
                                         sink.write(shared->data(), part);
                                         return true;
                                     }
                                     // Returning false after the first part ends the response
                                     // short of the announced length.
                                     if (stall) StallUntilStop();
                                     return false;
                                 });
        return;
    }
    res.set_content(body, type);
}
}  // namespace

int main(int argc, char** argv)
{
    Options o;
    if (!ParseArgs(argc, argv, o)) {
        std::cerr << "usage: kavrex_fwserver --root DIR [--log FILE] [--lifetime S] [--rule PATH=BEHAVIOUR]...\n";
        return 2;
    }
    std::signal(SIGTERM, OnSignal);
    std::signal(SIGINT, OnSignal);
    // Writes to a client that has already closed the socket then fail instead of ending the
    // process.
    std::signal(SIGPIPE, SIG_IGN);

    RequestLog log(o.log);
    X509* cert = nullptr;
    EVP_PKEY* key = nullptr;
    if (o.tls && !MakeSelfSigned(cert, key)) {
        std::cerr << "kavrex_fwserver: cannot make a certificate\n";
        return 1;
    }
    if (cert && !o.certOut.empty()) {
        FILE* f = std::fopen(o.certOut.c_str(), "w");
        if (!f || PEM_write_X509(f, cert) != 1) {
            std::cerr << "kavrex_fwserver: cannot write the certificate\n";
            return 1;
        }
        std::fclose(f);
    }
    std::unique_ptr<httplib::Server> owned;
    if (o.tls) {
        owned = std::make_unique<httplib::SSLServer>(cert, key);
    } else {
        owned = std::make_unique<httplib::Server>();
    }
    httplib::Server& server = *owned;
    // One request per connection.
    server.set_keep_alive_max_count(1);
    server.Get(".*", [&](const httplib::Request& req, httplib::Response& res) { Serve(o, log, req, res); });
    // The system picks a free port on the loopback address only.
    const int port = server.bind_to_any_port("127.0.0.1");
    if (port <= 0) {
        std::cerr << "kavrex_fwserver: cannot bind\n";
        return 1;
    }
    // endl flushes, so a parent reading stdout gets the port before any request arrives.
    std::cout << port << std::endl;

    std::thread listener([&] { server.listen_after_bind(); });
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(o.lifetimeS);
    // Polls every 50 ms until a signal arrives or the lifetime runs out.
    while (!g_signalled && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // Set before stop so that providers blocked in StallUntilStop or dripping return and the
    // listener can be joined.
    g_stop = true;
    server.stop();
    listener.join();
    // The server, built from cert and key, is destroyed before they are freed.
    owned.reset();
    X509_free(cert);
    EVP_PKEY_free(key);
    return 0;
}
