#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace platform {

// Inflates gzip members, checking each member's CRC and length at its end. Several
// times faster than zlib on the same data, which matters because a package is
// inflated twice (once for its catalogue, once for its files).
class GzipInflater
{
public:
    GzipInflater();
    ~GzipInflater();
    GzipInflater(const GzipInflater&) = delete;
    GzipInflater& operator=(const GzipInflater&) = delete;

    enum Result
    {
        INFLATE_MORE,       // needs more input or more room
        INFLATE_MEMBER_END, // a member ended, trailer checked; call Reset for the next one
        INFLATE_ERROR       // damaged data, a bad header or a trailer that does not match
    };

    // Takes input from in (advanced past what was used) and writes at most room bytes
    // to out; produced tells how many.
    Result Inflate(const unsigned char*& in, size_t& inLeft, unsigned char* out, size_t room, size_t& produced);

    // Starts a new member; the input not yet used stays with the caller.
    void Reset();

private:
    struct State;
    std::unique_ptr<State> m_state;
};

} // namespace platform
