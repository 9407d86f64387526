#pragma once

#include <wx/string.h>

// Where a link of a message dialog points on this computer.
namespace link_target {

// The local path of a link: an absolute path as it is, a "file:" URL converted to
// its path. Anything else (a web address, a relative name) is empty: it is never
// looked up under the working folder.
wxString LocalPath(const wxString& url);

// Opens an existing folder or file with its default application, for a file
// falling back to the open command of its extension. False when nothing was opened.
bool OpenLocal(const wxString& path);

} // namespace link_target
