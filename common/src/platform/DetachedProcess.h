#pragma once

#include <wx/string.h>

#include <vector>

namespace platform {

// Starts a program that outlives us: argv[0] is its absolute path (no PATH search, no
// shell), the rest its arguments, each passed as it stands. It runs in a new session,
// is not our child (nobody has to wait for it), reads and writes /dev/null and
// inherits no other descriptor. True once the program is executing; otherwise error
// (when given) says why.
bool StartDetached(const std::vector<wxString>& argv, wxString* error = nullptr);

} // namespace platform
