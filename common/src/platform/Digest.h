#pragma once

#include <cstddef>
#include <memory>
#include <string>

namespace platform {

// Incremental message digest (the platform's MD5 service).
class Digest
{
public:
    enum Kind
    {
        MD5
    };

    explicit Digest(Kind kind);
    ~Digest();

    Digest(const Digest&) = delete;
    Digest& operator=(const Digest&) = delete;

    bool Update(const void* data, size_t size);
    // The digest as lower-case hexadecimal digits; empty after any failure.
    std::string FinalHex();

private:
    struct State;
    std::unique_ptr<State> m_state;
};

} // namespace platform
