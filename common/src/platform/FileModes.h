#pragma once

#include <wx/string.h>

namespace platform {

enum class EntryType
{
    Missing,
    File,
    Folder,
    Link,
    Other
};

// What stands at the path itself; a link is not followed.
EntryType EntryTypeAt(const wxString& path);

// Adds the execute bits the user lacks; never write access for anyone else, and never
// through a symbolic link (it could point out of the folder it stands in).
bool MakeExecutable(const wxString& path);

// The permission bits of the file (through a link), or fallback when there is none.
int PermissionsOr(const wxString& path, int fallback);

// The process's file-creation mask, read without changing it (setting and restoring
// it would race with other threads that create files).
int ProcessUmask();

// Makes link a symbolic link to target; on failure error holds the system's code.
bool MakeSymbolicLink(const wxString& target, const wxString& link, int& error);

} // namespace platform
