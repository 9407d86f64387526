#include "platform/UserFolders.h"

#include <wx/filename.h>
#include <wx/utils.h>

#include <cerrno>
#include <cstdlib>

#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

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

wxString HomeDir()
{
    wxString home = wxGetHomeDir();
    while (home.length() > 1 && home.EndsWith("/"))
        home.RemoveLast();
    return home;
}

// Makes every missing level of path with mode 0700; the last one must pass the check.
bool MakePrivatePath(const wxString& path)
{
    const wxFileName folder = wxFileName::DirName(path);
    wxString current;
    for (const wxString& dir : folder.GetDirs())
    {
        current += "/" + dir;
        struct stat st;
        if (::lstat(current.fn_str(), &st) == 0 && S_ISDIR(st.st_mode))
            continue;
        if (!MakePrivateDirectory(current))
            return false;
    }
    return IsPrivateDirectory(path);
}

} // namespace

wxString GetUserConfigDir()
{
    const wxString dir = AbsoluteEnv("XDG_CONFIG_HOME");
    return dir.empty() ? HomeDir() + "/.config" : dir;
}

wxString GetUserDataRoot()
{
    const wxString dir = AbsoluteEnv("XDG_DATA_HOME");
    return dir.empty() ? HomeDir() + "/.local/share" : dir;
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
    if (!made && errno != EEXIST)
        return false;
    return IsPrivateDirectory(path);
}

wxString GetPrivateTempRoot()
{
    const wxString tmp = AbsoluteEnv("TMPDIR");
    if (!tmp.empty() && IsPrivateDirectory(tmp))
        return tmp;

    wxString cache = AbsoluteEnv("XDG_CACHE_HOME");
    if (cache.empty())
        cache = HomeDir() + "/.cache";
    const wxString root = cache + "/tmp";
    return MakePrivatePath(root) ? root : wxString();
}

} // namespace platform
