#pragma once

#include <wx/string.h>

#include <cstddef>

namespace platform {

// Replaces the file at path with data so that a reader sees either the old content or
// the new one, never a mix: the data goes to a new file in the same folder, is
// flushed to disk and renamed over the old one. On any failure the temporary file is
// removed and the old file stays as it was. mode is the new file's permission bits
// (reduced by the umask).
bool ReplaceFileAtomically(const wxString& path, const void* data, size_t size, int mode,
                           wxString* error = nullptr);

// Removes the temporary files that a replacement killed half-way left in folder
// (".<name>.<pid>.<n>.tmp"): only regular files of that pattern, owned by this user,
// whose writing process is gone. Returns how many went.
int RemoveStaleReplacementFiles(const wxString& folder);

} // namespace platform
