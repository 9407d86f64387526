/*
 * Loops around pread, write and read until the whole size is done, since one call may move fewer
 * bytes than asked or be interrupted by a signal. Each round advances the pointer and shrinks what
 * is left.
 */
#include "platform/FileIo.h"

#include <unistd.h>

#include <cerrno>

namespace platform {

bool ReadAt(int fd, void* buffer, size_t size, off_t offset)
{
    char* out = static_cast<char*>(buffer);
    while (size > 0)
    {
        const ssize_t got = ::pread(fd, out, size, offset);
        if (got < 0 && errno == EINTR)
            continue;
        // Zero is the file's end before size bytes came: a failure here, while ReadUpTo stops
        // there with success.
        if (got <= 0)
            return false;
        // pread leaves the descriptor's own position alone, so the offset is carried along here.
        out += got;
        size -= static_cast<size_t>(got);
        offset += got;
    }
    return true;
}

bool WriteAll(int fd, const void* data, size_t size)
{
    const char* bytes = static_cast<const char*>(data);
    while (size > 0)
    {
        const ssize_t written = ::write(fd, bytes, size);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        bytes += written;
        size -= static_cast<size_t>(written);
    }
    return true;
}

bool ReadUpTo(int fd, void* buffer, size_t size, size_t& got)
{
    char* out = static_cast<char*>(buffer);
    got = 0;
    while (got < size)
    {
        const ssize_t n = ::read(fd, out + got, size - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            break;
        got += static_cast<size_t>(n);
    }
    return true;
}

} // namespace platform
