/*
 * Wraps ISA-L's gzip decoder for input and output that come in pieces. The decoder's state lives
 * from one Inflate call to the next until Reset starts another member.
 */
#include "platform/GzipInflater.h"

#include <isa-l/igzip_lib.h>

#include <algorithm>
#include <limits>

namespace platform {

struct GzipInflater::State
{
    inflate_state isal {};
};

GzipInflater::GzipInflater() : m_state(new State)
{
    Reset();
}

GzipInflater::~GzipInflater() = default;

void GzipInflater::Reset()
{
    isal_inflate_init(&m_state->isal);
    // Set after the init, which clears it; it makes the decoder read the gzip header and check the
    // trailer.
    m_state->isal.crc_flag = ISAL_GZIP;
}

GzipInflater::Result GzipInflater::Inflate(const unsigned char*& in, size_t& inLeft, unsigned char* out,
                                           size_t room, size_t& produced)
{
    inflate_state& s = m_state->isal;
    const size_t limit = std::numeric_limits<uint32_t>::max();
    // The decoder counts in 32 bits, so a larger buffer is used in part and inLeft shows the rest.
    const uint32_t inGiven = static_cast<uint32_t>(std::min(inLeft, limit));
    const uint32_t outGiven = static_cast<uint32_t>(std::min(room, limit));
    s.next_in = const_cast<unsigned char*>(in);
    s.avail_in = inGiven;
    s.next_out = out;
    s.avail_out = outGiven;
    const int rc = isal_inflate(&s);
    const size_t used = inGiven - s.avail_in;
    in += used;
    inLeft -= used;
    produced = outGiven - s.avail_out;
    // Running out of input or of room is the normal pause between two calls.
    if (rc != ISAL_DECOMP_OK && rc != ISAL_END_INPUT && rc != ISAL_OUT_OVERFLOW)
        return INFLATE_ERROR;
    if (s.block_state == ISAL_BLOCK_FINISH)
        return INFLATE_MEMBER_END;
    return INFLATE_MORE;
}

} // namespace platform
