#include "platform/FileOpen.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace platform {

FileDescriptor OpenForSequentialRead(const wxString& path)
{
    FileDescriptor fd(::open(path.fn_str(), O_RDONLY | O_CLOEXEC));
    if (fd)
        ::posix_fadvise(fd.Get(), 0, 0, POSIX_FADV_SEQUENTIAL);
    return fd;
}

FileDescriptor CreateExclusive(const wxString& path, int mode)
{
    return FileDescriptor(::open(path.fn_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                                 static_cast<mode_t>(mode)));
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
