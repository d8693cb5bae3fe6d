#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// One MD5 computation over OpenSSL's EVP interface. A failing step returns false and sets
// the thread's last system error to a code with a registered text.
class Md5Digest {
public:
    Md5Digest();
    ~Md5Digest();
    Md5Digest(const Md5Digest&) = delete;
    Md5Digest& operator=(const Md5Digest&) = delete;

    bool Init();
    bool Update(const void* data, size_t size);
    // The 16 digest bytes; the context is released afterwards.
    bool Final(std::vector<uint8_t>& digest);
    void Release();

    // Two hexadecimal digits per byte, lower case unless asked otherwise.
    static std::string Hex(const std::vector<uint8_t>& bytes, bool upperCase = false);

private:
    struct evp_md_ctx_st* m_ctx = nullptr;
};
