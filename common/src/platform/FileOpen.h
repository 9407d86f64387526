#pragma once

#include "platform/FileDescriptor.h"

#include <wx/string.h>

namespace platform {

// Opens an existing file for one read from start to end; no descriptor on failure.
FileDescriptor OpenForSequentialRead(const wxString& path);

// Creates a file that must not exist yet; a link in its place is not followed.
FileDescriptor CreateExclusive(const wxString& path, int mode);

} // namespace platform
