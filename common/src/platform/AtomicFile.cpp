#include "platform/AtomicFile.h"

#include <wx/filename.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

std::atomic<unsigned> g_counter{0};

bool WriteAll(int fd, const char* data, size_t size)
{
    while (size > 0)
    {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0)
        {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

void SyncFolder(const wxString& folder)
{
    const int fd = ::open(folder.fn_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}

bool Fail(wxString* error, const wxString& what, int err)
{
    if (error)
        *error = wxString::Format("%s: %s", what, wxString::FromUTF8(std::strerror(err)));
    return false;
}

} // namespace

bool ReplaceFileAtomically(const wxString& path, const void* data, size_t size, int mode,
                           wxString* error)
{
    const wxFileName target(path);
    const wxString folder = target.GetPath();
    const wxString dir = folder.empty() ? wxString(".") : folder;

    int fd = -1;
    wxString temp;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt)
    {
        temp = wxString::Format("%s/.%s.%ld.%u.tmp", dir, target.GetFullName(),
                                static_cast<long>(::getpid()), g_counter.fetch_add(1));
        fd = ::open(temp.fn_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd < 0 && errno != EEXIST)
            return Fail(error, "cannot create " + temp, errno);
    }
    if (fd < 0)
        return Fail(error, "cannot create a temporary file in " + dir, EEXIST);

    const bool written = WriteAll(fd, static_cast<const char*>(data), size) && ::fsync(fd) == 0;
    const int writeErr = errno;
    const bool closed = ::close(fd) == 0;
    if (!written || !closed)
    {
        ::unlink(temp.fn_str());
        return Fail(error, "cannot write " + temp, written ? errno : writeErr);
    }
    if (::rename(temp.fn_str(), path.fn_str()) != 0)
    {
        const int err = errno;
        ::unlink(temp.fn_str());
        return Fail(error, "cannot replace " + path, err);
    }
    SyncFolder(dir);
    return true;
}

} // namespace platform
