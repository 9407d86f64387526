/*
 * Works out the user's home, configuration, data and temporary folders from the environment, and
 * makes folders with direct POSIX calls. A lookup reads its variable anew and falls back to a
 * default below the home folder, or to /tmp for temporary files. The path lookups touch no folder;
 * only the Make functions and GetPrivateTempRoot create any.
 */
#include "platform/UserFolders.h"

#include <wx/arrstr.h>
#include <wx/tokenzr.h>
#include <wx/utils.h>

#include <cerrno>
#include <cstdlib>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

// A relative value counts as unset, and so does one that is not valid UTF-8, because FromUTF8 then
// gives an empty string. "/data//" becomes "/data", while "/" keeps its only character.
wxString AbsoluteEnv(const char* name)
{
    const char* value = std::getenv(name);
    if (!value || value[0] != '/')
        return wxString();
    wxString text = wxString::FromUTF8(value);
    while (text.length() > 1 && text.EndsWith("/"))
        text.RemoveLast();
    return text;
}

} // namespace

wxString GetHomeDir()
{
    // The toolkit converts $HOME with the locale's encoding and, under the C locale,
    // falls back to the password entry for a name it cannot convert.
    wxString home;
    if (const char* value = std::getenv("HOME"); value && value[0])
    {
        home = wxString::FromUTF8(value);
        if (home.empty())
            home = wxString(value, wxConvLibc);
    }
    if (home.empty())
        home = wxGetHomeDir();
    while (home.length() > 1 && home.EndsWith("/"))
        home.RemoveLast();
    return home;
}

wxString GetHomeRelativeFolder(const wxString& relative)
{
    wxArrayString names;
    wxStringTokenizer tokens(relative, "/", wxTOKEN_STRTOK);
    while (tokens.HasMoreTokens())
        names.push_back(tokens.GetNextToken());
    wxString folder = GetHomeDir();
    size_t first = 0;
    // With XDG_DATA_HOME=/data, ".local/share/app" gives "/data/app"; ".local/bin" still goes
    // below the home folder.
    if (names.size() >= 2 && names[0] == ".local" && names[1] == "share")
    {
        folder = GetUserDataRoot();
        first = 2;
    }
    // The loop puts a slash before each name, so a root of "/" would otherwise give "//app".
    if (folder == "/")
        folder.clear();
    for (size_t i = first; i < names.size(); ++i)
        folder << "/" << names[i];
    return folder.empty() ? wxString("/") : folder;
}

wxString GetUserConfigDir()
{
    const wxString dir = AbsoluteEnv("XDG_CONFIG_HOME");
    return dir.empty() ? GetHomeDir() + "/.config" : dir;
}

wxString GetUserDataRoot()
{
    const wxString dir = AbsoluteEnv("XDG_DATA_HOME");
    return dir.empty() ? GetHomeDir() + "/.local/share" : dir;
}

bool IsPrivateDirectory(const wxString& path)
{
    struct stat st;
    if (::lstat(path.fn_str(), &st) != 0)
        return false;
    return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
           (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

bool MakePrivateDirectory(const wxString& path, bool* created)
{
    const bool made = ::mkdir(path.fn_str(), 0700) == 0;
    if (created)
        *created = made;
    // EEXIST also comes back for a file, a link or another user's folder, so IsPrivateDirectory
    // has the last word on what was found.
    if (!made && errno != EEXIST)
        return false;
    return IsPrivateDirectory(path);
}

bool MakeFolderPath(const wxString& folder, wxArrayString* created)
{
    if (!folder.StartsWith("/"))
        return false;
    wxString path;
    size_t start = 1;
    while (start <= folder.length())
    {
        size_t end = folder.find('/', start);
        if (end == wxString::npos)
            end = folder.length();
        // Doubled and trailing slashes give empty pieces, which are skipped: "/a//b/" makes "/a"
        // and then "/a/b".
        if (end > start)
        {
            path += "/" + folder.substr(start, end - start);
            if (::mkdir(path.fn_str(), 0700) == 0)
            {
                // Made private first, then opened up: the umask plays no part.
                const int fd = ::open(path.fn_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
                const bool opened = fd >= 0 && ::fchmod(fd, 0755) == 0;
                if (fd >= 0)
                    ::close(fd);
                // Recorded even when the mode could not be set, since the level now exists and the
                // caller may have to remove it.
                if (created)
                    created->push_back(path);
                if (!opened)
                    return false;
            }
            else if (errno != EEXIST)
                return false;
        }
        start = end + 1;
    }
    // An existing plain file passes the EEXIST test above and is caught here. Unlike lstat, stat
    // follows links, so a link to a directory is accepted.
    struct stat st;
    return ::stat(folder.fn_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

wxString GetPrivateTempRoot(bool* created)
{
    wxString base = AbsoluteEnv("TMPDIR");
    if (base.empty())
        base = "/tmp";
    // The user id keeps users apart in a shared base: id 1000 without TMPDIR gets
    // "/tmp/tessel-1000".
    const wxString root = base + wxString::Format("/tessel-%lu", static_cast<unsigned long>(::geteuid()));
    return MakePrivateDirectory(root, created) ? root : wxString();
}

} // namespace platform
