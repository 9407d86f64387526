#pragma once

#include <wx/string.h>

// Looks for an installed Sidecar through a platform policy that knows where it lives.
template <typename Policy>
class SidecarSearch
{
public:
    static bool DoCheckSidecarIsInstalled(const wxString& baseFolder)
    {
        return !Policy::FindInstalledPath(baseFolder).empty();
    }
};

// The Sidecar bundle below the user-data folder, under the configured names and paths.
class SidecarSearchOSXPolicy
{
public:
    // The first configured name/path pair that exists as a folder; empty when none.
    static wxString FindInstalledPath(const wxString& baseFolder);
};
