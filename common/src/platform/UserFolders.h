#pragma once

#include <wx/string.h>

namespace platform {

// The user's configuration folder: $XDG_CONFIG_HOME when it is an absolute path,
// else ~/.config. Not created here.
wxString GetUserConfigDir();

// Root of the per-user data folders: $XDG_DATA_HOME when absolute, else
// ~/.local/share. Not created here.
wxString GetUserDataRoot();

// A private temporary folder for this user ("tessel-<uid>" below $TMPDIR or /tmp),
// created with mode 0700. An existing folder is used only when it is a real
// directory owned by the user and not writable by group or others. Empty when no
// such folder can be had.
wxString GetPrivateTempRoot();

// Checks one existing level the way GetPrivateTempRoot does.
bool IsPrivateDirectory(const wxString& path);

} // namespace platform
