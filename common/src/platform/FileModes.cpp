/*
 * Asks the file system about types and permission bits, changes the execute bits, makes links and
 * reads the process's umask. Each function stands alone and reports failure by its return value.
 */
#include "platform/FileModes.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <string>

namespace platform {

EntryType EntryTypeAt(const wxString& path)
{
    struct stat st;
    if (::lstat(path.fn_str(), &st) != 0)
        return EntryType::Missing;
    switch (st.st_mode & S_IFMT)
    {
    case S_IFREG:
        return EntryType::File;
    case S_IFDIR:
        return EntryType::Folder;
    case S_IFLNK:
        return EntryType::Link;
    default:
        return EntryType::Other;
    }
}

bool MakeExecutable(const wxString& path)
{
    struct stat st;
    // access and chmod below follow links, so a link has to be turned away first.
    if (::lstat(path.fn_str(), &st) != 0 || S_ISLNK(st.st_mode))
        return false;
    if (::access(path.fn_str(), X_OK) == 0)
        return true;
    // Set-user and set-group bits are dropped and execute is added for all three classes: 0644
    // becomes 0755, 04644 too.
    return ::chmod(path.fn_str(), (st.st_mode & 07777 & ~static_cast<mode_t>(S_ISUID | S_ISGID)) | 0111) == 0;
}

int PermissionsOr(const wxString& path, int fallback)
{
    struct stat st;
    return ::stat(path.utf8_str(), &st) == 0 ? static_cast<int>(st.st_mode & 0777) : fallback;
}

bool MakeSymbolicLink(const wxString& target, const wxString& link, int& error)
{
    error = 0;
    if (::symlink(target.fn_str(), link.fn_str()) == 0)
        return true;
    error = errno;
    return false;
}

int ProcessUmask()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
    {
        // The value is octal text: "0022" gives 18, that is 022.
        if (line.compare(0, 6, "Umask:") == 0)
            return static_cast<int>(std::stoul(line.substr(6), nullptr, 8) & 0777);
    }
    return 022;
}

} // namespace platform
