/*
 * Computes an MD5 through OpenSSL's EVP calls, piece by piece. One ok flag carries a failure of
 * the set-up or of an update through to the end, where the result is then an empty string.
 */
#include "platform/Digest.h"

#include <openssl/evp.h>

namespace platform {

struct Digest::State
{
    EVP_MD_CTX* ctx = nullptr;
    bool ok = false;
};

Digest::Digest(Kind) : m_state(new State())
{
    m_state->ctx = EVP_MD_CTX_new();
    m_state->ok = m_state->ctx && EVP_DigestInit_ex(m_state->ctx, EVP_md5(), nullptr) == 1;
}

Digest::~Digest()
{
    EVP_MD_CTX_free(m_state->ctx);
}

bool Digest::Update(const void* data, size_t size)
{
    if (m_state->ok && size > 0)
        m_state->ok = EVP_DigestUpdate(m_state->ctx, data, size) == 1;
    return m_state->ok;
}

std::string Digest::FinalHex()
{
    unsigned char bytes[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!m_state->ok || EVP_DigestFinal_ex(m_state->ctx, bytes, &length) != 1)
    {
        m_state->ok = false;
        return std::string();
    }
    // The context is finished: a later Update returns false and a second FinalHex is empty.
    m_state->ok = false;
    static const char kHex[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(length * 2);
    for (unsigned int i = 0; i < length; ++i)
    {
        // High half first: 0x3f gives "3", then "f".
        hex += kHex[bytes[i] >> 4];
        hex += kHex[bytes[i] & 0x0f];
    }
    return hex;
}

} // namespace platform
