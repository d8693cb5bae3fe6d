/*
 * Computes an MD5 digest through OpenSSL's EVP calls: Init makes a fresh context, Update feeds it,
 * and Final reads the digest and frees the context, so each new computation needs Init again.
 * Every failing step goes through Failed, which turns OpenSSL's queued error into a code with a
 * registered text and sets it as the thread's last system error.
 */
#include "Md5Digest.h"

#include "SystemError.h"

#include <openssl/err.h>
#include <openssl/evp.h>

namespace {
// Library failures get a code of their own, away from errno values.
constexpr int32_t kCryptoCode = 0x4D440000;

bool Failed()
{
    const unsigned long e = ERR_get_error();
    char text[256] = "MD5 computation failed";
    if (e != 0) ERR_error_string_n(e, text, sizeof text);
    const int32_t code = kCryptoCode | static_cast<int32_t>(ERR_GET_REASON(e) & 0xFFFF);
    RegisterErrorText(code, text);
    SetLastSystemError(code);
    return false;
}
}  // namespace

Md5Digest::Md5Digest() = default;

Md5Digest::~Md5Digest() { Release(); }

void Md5Digest::Release()
{
    if (m_ctx) EVP_MD_CTX_free(m_ctx);
    m_ctx = nullptr;
}

bool Md5Digest::Init()
{
    // Drops any context left by an unfinished computation before starting a new one.
    Release();
    m_ctx = EVP_MD_CTX_new();
    if (!m_ctx) return Failed();
    if (EVP_DigestInit_ex(m_ctx, EVP_md5(), nullptr) != 1) {
        Release();
        return Failed();
    }
    return true;
}

bool Md5Digest::Update(const void* data, size_t size)
{
    // Update without a successful Init fails the same way.
    if (!m_ctx || EVP_DigestUpdate(m_ctx, data, size) != 1) return Failed();
    return true;
}

bool Md5Digest::Final(std::vector<uint8_t>& digest)
{
    unsigned char buf[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    const bool ok = m_ctx && EVP_DigestFinal_ex(m_ctx, buf, &n) == 1;
    Release();
    if (!ok) return Failed();
    digest.assign(buf, buf + n);
    return true;
}

std::string Md5Digest::Hex(const std::vector<uint8_t>& bytes, bool upperCase)
{
    const char* digits = upperCase ? "0123456789ABCDEF" : "0123456789abcdef";
    std::string s;
    s.reserve(bytes.size() * 2);
    for (uint8_t b : bytes) {
        s += digits[b >> 4];
        s += digits[b & 0xF];
    }
    return s;
}
