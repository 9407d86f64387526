#pragma once

#include <wx/string.h>

namespace platform {

// The user's configuration folder: $XDG_CONFIG_HOME when it is an absolute path,
// else ~/.config. Not created here.
wxString GetUserConfigDir();

// Root of the per-user data folders: $XDG_DATA_HOME when absolute, else
// ~/.local/share. Not created here.
wxString GetUserDataRoot();

// The root of the installer's temporary folders, private to the user: $TMPDIR when it
// names a folder that passes IsPrivateDirectory, else $XDG_CACHE_HOME/tmp (default
// ~/.cache/tmp), made with mode 0700. Never the shared /tmp, where another user could
// take the name first. Empty when no such folder can be had.
wxString GetPrivateTempRoot();

// True when lstat shows a real directory (not a link) owned by this user and not
// writable by group or others.
bool IsPrivateDirectory(const wxString& path);

// Makes one folder level with mode 0700 (the parent must exist), or accepts an
// existing level that passes IsPrivateDirectory. created tells whether this call
// made it.
bool MakePrivateDirectory(const wxString& path, bool* created = nullptr);

} // namespace platform
