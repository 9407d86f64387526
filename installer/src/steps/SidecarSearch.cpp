/*
 * Builds candidate folders from configured names and paths and returns the first that exists.
 */
#include "steps/SidecarSearch.h"

#include "config/ApplicationConfig.h"

#include <wx/filefn.h>
#include <wx/filename.h>

namespace {

wxArrayString ArrayOrDefault(const wxString& key, const wxString& fallback)
{
    // The fallback stands in only for an empty list; it is not added to configured values.
    wxArrayString values = ApplicationConfig::GetArray("/packages/velmo_sc/check/", key);
    if (values.empty())
        values.Add(fallback);
    return values;
}

} // namespace

wxString SidecarSearchOSXPolicy::FindInstalledPath(const wxString& baseFolder)
{
    const wxArrayString names = ArrayOrDefault("sc_executable_name", "Velmo Mobile Sidecar.app");
    const wxArrayString paths = ArrayOrDefault("sc_install_paths", "Velmo/Tessel Installer/Velmo Mobile Sidecar");
    wxString base = baseFolder;
    if (!base.EndsWith(wxFileName::GetPathSeparator()))
        base += wxFileName::GetPathSeparator();
    // Names take precedence over paths: the first name is tried under every path before the
    // second. With base "/data" and the defaults, the candidate is "/data/Velmo/Tessel
    // Installer/Velmo Mobile Sidecar/Velmo Mobile Sidecar.app".
    for (const wxString& name : names)
    {
        for (const wxString& path : paths)
        {
            wxString candidate = base + path;
            if (!candidate.EndsWith("/"))
                candidate += "/";
            candidate += name;
            if (wxDirExists(candidate))
                return candidate;
        }
    }
    return wxString();
}
