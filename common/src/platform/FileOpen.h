#pragma once

#include "platform/FileDescriptor.h"

#include <wx/string.h>

#include <cstddef>

namespace platform {

// Opens an existing file for one read from start to end; no descriptor on failure.
FileDescriptor OpenForSequentialRead(const wxString& path);

// Creates a file that must not exist yet; a link in its place is not followed.
FileDescriptor CreateExclusive(const wxString& path, int mode);

// Reads up to size bytes, fewer only at the end of the file (retried on interruption
// and short counts); false on an error, with got what was read before it.
bool ReadUpTo(int fd, void* buffer, size_t size, size_t& got);

} // namespace platform
