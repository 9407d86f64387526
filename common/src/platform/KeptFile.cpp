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
    // A kept name left by an interrupted run may hold the user's only copy: never
    // replace it.
    if (PathPresent(kept) || ::link(path.fn_str(), kept.fn_str()) != 0)
        return wxString();
    return kept;
}

bool PutBack(const wxString& kept, const wxString& path)
{
    return PathPresent(kept) && ::rename(kept.fn_str(), path.fn_str()) == 0;
}

} // namespace platform
