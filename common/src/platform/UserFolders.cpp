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
    wxString path = wxString::FromUTF8(value);
    while (path.length() > 1 && path.EndsWith("/"))
        path.RemoveLast();
    return path;
}

wxString HomeFolder()
{
    wxString home = AbsoluteEnv("HOME");
    return home.empty() ? wxGetHomeDir() : home;
}

// Makes every missing level of path with mode 0700, checking each existing one.
bool MakePrivatePath(const wxString& path)
{
    wxFileName fn = wxFileName::DirName(path);
    wxString current;
    for (const wxString& dir : fn.GetDirs())
    {
        current += "/" + dir;
        struct stat st;
        if (::lstat(current.fn_str(), &st) == 0 && S_ISDIR(st.st_mode))
            continue;
        if (!MakePrivateFolder(current))
            return false;
    }
    return IsPrivateFolder(path);
}

} // namespace

wxString GetUserDataRoot()
{
    const wxString data = AbsoluteEnv("XDG_DATA_HOME");
    if (!data.empty())
        return data;
    return HomeFolder() + "/.local/share";
}

wxString GetPrivateTempRoot()
{
    const wxString tmp = AbsoluteEnv("TMPDIR");
    if (!tmp.empty() && IsPrivateFolder(tmp))
        return tmp;

    wxString cache = AbsoluteEnv("XDG_CACHE_HOME");
    if (cache.empty())
        cache = HomeFolder() + "/.cache";
    const wxString root = cache + "/tmp";
    if (!MakePrivatePath(root))
        return wxString();
    return root;
}

bool IsPrivateFolder(const wxString& path)
{
    struct stat st;
    if (::lstat(path.fn_str(), &st) != 0)
        return false;
    return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

bool MakePrivateFolder(const wxString& path, bool* created)
{
    const bool made = ::mkdir(path.fn_str(), 0700) == 0;
    if (created)
        *created = made;
    if (!made && errno != EEXIST)
        return false;
    return IsPrivateFolder(path);
}

} // namespace platform
