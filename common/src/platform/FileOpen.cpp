/*
 * Opens files as owned descriptors that do not survive an exec, one way for reading and one for
 * creating.
 */
#include "platform/FileOpen.h"

#include <fcntl.h>
#include <unistd.h>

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
    // O_EXCL fails on an existing name, so no content is overwritten.
    return FileDescriptor(::open(path.fn_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                                 static_cast<mode_t>(mode)));
}

} // namespace platform
