#include "platform/KeptFile.h"

#include <wx/filename.h>

#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

bool PathPresent(const wxString& path)
{
    struct stat st;
    return !path.empty() && ::lstat(path.fn_str(), &st) == 0;
}

wxString KeepAside(const wxString& path)
{
    if (!PathPresent(path))
        return wxString();
    const wxFileName name(path);
    const wxString kept = name.GetPath(wxPATH_GET_SEPARATOR) + "." + name.GetFullName() + ".tessel-kept";
    // A kept name is left only by an interrupted run: it holds the user's file, and
    // what is at path now is that run's. It stays the one to put back.
    if (PathPresent(kept))
        return kept;
    if (::link(path.fn_str(), kept.fn_str()) != 0)
        return wxString();
    return kept;
}

bool PutBack(const wxString& kept, const wxString& path)
{
    return PathPresent(kept) && ::rename(kept.fn_str(), path.fn_str()) == 0;
}

} // namespace platform
