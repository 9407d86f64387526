#pragma once

#include <wx/arrstr.h>
#include <wx/string.h>

#include <vector>

namespace platform {

// What loading a launch agent did.
struct LaunchAgentLoad
{
    bool ok = false;
    // The login autostart entry written for the agent; empty when none was written.
    wxString autostartEntry;
    // Folders made for the entry, outermost first (for undo).
    wxArrayString createdFolders;
    wxString error;
};

// Loads a launch-agent property list (Label, ProgramArguments, RunAtLoad): writes the
// login autostart entry $XDG_CONFIG_HOME/autostart/<Label>.desktop and, when
// RunAtLoad is true, starts ProgramArguments now, detached. ok is false when the
// list is unusable, the entry cannot be written or the program cannot be started.
LaunchAgentLoad LoadLaunchAgent(const wxString& plistPath);

// The autostart entry file for a label; empty for a label that cannot name a file.
wxString AutostartEntryPath(const wxString& label);

// The Exec= value of a desktop entry that runs argv exactly as given (quoting and
// escaping as the desktop-entry format requires); false for an argument holding a
// control character the format cannot carry.
bool DesktopExecValue(const std::vector<wxString>& argv, wxString& value);

} // namespace platform
