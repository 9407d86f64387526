#pragma once

#include <wx/string.h>

namespace platform {

// The user's data folder root: $XDG_DATA_HOME when it is an absolute path, else
// ~/.local/share. Nothing is created.
wxString GetUserDataRoot();

// The root of the installer's temporary folders, private to the user: $TMPDIR when it
// names a folder that passes IsPrivateFolder, else $XDG_CACHE_HOME/tmp (default
// ~/.cache/tmp), made with mode 0700. Never the shared /tmp. Empty when no such
// folder can be had.
wxString GetPrivateTempRoot();

// True when lstat shows a real directory (not a link) owned by this user and not
// writable by group or others.
bool IsPrivateFolder(const wxString& path);

// Makes one folder level with mode 0700 (the parent must exist), or accepts an
// existing level that passes IsPrivateFolder. created tells whether this call made it.
bool MakePrivateFolder(const wxString& path, bool* created = nullptr);

} // namespace platform
