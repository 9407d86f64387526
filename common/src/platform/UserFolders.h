#pragma once

#include <wx/arrstr.h>
#include <wx/string.h>

namespace platform {

// The user's home folder: $HOME when it is set, whatever the locale (its bytes are
// UTF-8, or else taken in the locale's encoding); the password entry only without it.
// No trailing separator.
wxString GetHomeDir();

// A folder given as names below the home folder. Names that begin with .local/share,
// the default data home, go below the user-data root instead, so that they follow
// $XDG_DATA_HOME like the run state does. Empty names are skipped. Not created here.
wxString GetHomeRelativeFolder(const wxString& relative);

// The user's configuration folder: $XDG_CONFIG_HOME when it is an absolute path,
// else ~/.config. Not created here.
wxString GetUserConfigDir();

// Root of the per-user data folders: $XDG_DATA_HOME when absolute, else
// ~/.local/share. Not created here.
wxString GetUserDataRoot();

// A private temporary folder for this user ("tessel-<uid>" below $TMPDIR or /tmp),
// created with mode 0700. An existing folder is used only when it is a real
// directory owned by the user and not writable by group or others. Empty when no
// such folder can be had. created tells whether this call made it.
wxString GetPrivateTempRoot(bool* created = nullptr);

// True when lstat shows a real directory (not a link) owned by this user and not
// writable by group or others.
bool IsPrivateDirectory(const wxString& path);

// Makes one folder level with mode 0700 (the parent must exist), or accepts an
// existing level that passes IsPrivateDirectory. created tells whether this call
// made it.
bool MakePrivateDirectory(const wxString& path, bool* created = nullptr);

// Makes every missing level of folder, outermost first, each with mode 0755 whatever
// the umask; the levels made are appended to created. True when the folder exists
// afterwards.
bool MakeFolderPath(const wxString& folder, wxArrayString* created = nullptr);

} // namespace platform
