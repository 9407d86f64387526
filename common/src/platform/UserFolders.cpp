#include "platform/UserFolders.h"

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
    wxString base = AbsoluteEnv("TMPDIR");
    if (base.empty())
        base = "/tmp";
    const wxString root = base + wxString::Format("/tessel-%lu", static_cast<unsigned long>(::geteuid()));
    return MakePrivateDirectory(root) ? root : wxString();
}

} // namespace platform
