#include "platform/RandomUuid.h"

#include "platform/FileDescriptor.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace platform {

std::string NewRandomUuid()
{
    // Every read of the kernel's source gives a new value.
    FileDescriptor fd(::open("/proc/sys/kernel/random/uuid", O_RDONLY | O_CLOEXEC));
    if (!fd)
        return std::string();
    char buffer[64];
    ssize_t got = -1;
    do
        got = ::read(fd.Get(), buffer, sizeof buffer);
    while (got < 0 && errno == EINTR);
    return got > 0 ? std::string(buffer, static_cast<size_t>(got)) : std::string();
}

} // namespace platform
