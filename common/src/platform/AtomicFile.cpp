/*
 * Replaces a file so that readers see either the old content or the new, and clears temporary
 * files left by writers that ended early. ReplaceFileAtomically writes a hidden sibling named
 * after the target, the process id and a counter, syncs it and renames it over the target.
 * RemoveStaleReplacementFiles reads the process id back out of such names through
 * ReplacementWriter, so a change to the name's form has to be made in both places.
 */
#include "platform/AtomicFile.h"

#include <wx/filename.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

std::atomic<unsigned> g_counter{0};

bool WriteAll(int fd, const char* data, size_t size)
{
    // write may take fewer bytes than asked, so the rest goes out on the next turn; an interrupted
    // call is repeated.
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

// Makes the rename itself last through a crash. Failure is ignored, as the new file is already in
// place by then.
void SyncFolder(const wxString& folder)
{
    const int fd = ::open(folder.fn_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}

// The writing process of ".<name>.<pid>.<n>.tmp"; 0 when the name is not of that form.
long ReplacementWriter(const std::string& name)
{
    const std::string suffix = ".tmp";
    if (name.size() < 8 || name[0] != '.' ||
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
        return 0;
    const std::string stem = name.substr(1, name.size() - 1 - suffix.size());
    // Searching from the right leaves dots in the file name alone: .a.json.4242.7.tmp has the stem
    // a.json.4242.7 and gives 4242.
    const size_t counterDot = stem.rfind('.');
    if (counterDot == std::string::npos || counterDot + 1 == stem.size() || counterDot == 0)
        return 0;
    const size_t pidDot = stem.rfind('.', counterDot - 1);
    if (pidDot == std::string::npos || pidDot == 0 || pidDot + 1 == counterDot)
        return 0;
    const std::string counter = stem.substr(counterDot + 1);
    const std::string pid = stem.substr(pidDot + 1, counterDot - pidDot - 1);
    // At most nine digits keep std::stol in range even where long has 32 bits.
    if (counter.find_first_not_of("0123456789") != std::string::npos ||
        pid.find_first_not_of("0123456789") != std::string::npos || pid.size() > 9)
        return 0;
    return std::stol(pid);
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
        // O_EXCL refuses a name that exists, even as a link, and the next turn tries a new counter
        // value. The umask narrows the mode, and the old file's permissions are not carried over.
        fd = ::open(temp.fn_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd < 0 && errno != EEXIST)
            return Fail(error, "cannot create " + temp, errno);
    }
    if (fd < 0)
        return Fail(error, "cannot create a temporary file in " + dir, EEXIST);

    // The data has to be on disk before the rename, or a crash could leave the target's name on
    // incomplete content.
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
        // Saved first, since unlink may change errno.
        const int err = errno;
        ::unlink(temp.fn_str());
        return Fail(error, "cannot replace " + path, err);
    }
    SyncFolder(dir);
    return true;
}

int RemoveStaleReplacementFiles(const wxString& folder)
{
    const int dirFd = ::open(folder.fn_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dirFd < 0)
        return 0;
    // On success the stream owns dirFd, and closedir closes it too.
    DIR* dir = ::fdopendir(dirFd);
    if (!dir)
    {
        ::close(dirFd);
        return 0;
    }
    int removed = 0;
    while (const dirent* entry = ::readdir(dir))
    {
        const long pid = ReplacementWriter(entry->d_name);
        // This process may still be writing its own files on another thread, and kill with 0 would
        // address a process group instead of one writer.
        if (pid <= 0 || pid == static_cast<long>(::getpid()))
            continue;
        // A writer that still runs (another program on the same file) keeps its file.
        if (::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH)
            continue;
        struct stat st;
        // Only regular files owned by this user go; a link is judged as itself, not by its target.
        if (::fstatat(dirFd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) ||
            st.st_uid != ::geteuid())
            continue;
        if (::unlinkat(dirFd, entry->d_name, 0) == 0)
            ++removed;
    }
    ::closedir(dir);
    return removed;
}

} // namespace platform
