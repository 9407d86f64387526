#pragma once

#include <wx/string.h>

namespace platform {

// Keeps a second name for the user's file at path before the installer replaces it.
// Every replacement renames a new file over the old name, so the kept name holds the
// old file untouched (content, mode, owner). Returns the kept name (a hidden name in
// the same folder); empty when there is nothing at path or it could not be kept, in
// which case the caller must not replace the file. A kept name that an interrupted
// run left is returned as it is: it still holds the user's file.
wxString KeepAside(const wxString& path);

// True when something (file, link, folder) is at path; links are not followed.
bool PathPresent(const wxString& path);

// Puts the kept file back under its name, replacing what was written there since.
bool PutBack(const wxString& kept, const wxString& path);

} // namespace platform
