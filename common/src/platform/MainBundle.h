#pragma once

#include <wx/string.h>

namespace platform {

// Root folder of the running bundle ("<root>/Contents/MacOS/<exe>"), found once from
// /proc/self/exe and pinned for the life of the process. Empty when the executable
// does not sit inside a bundle.
wxString GetMainBundleRoot();

// "<root>/Contents/Resources"; every resource look-up goes through here, never the
// working folder. Empty when there is no bundle.
wxString GetMainBundleResourcesDir();

// Pins the root explicitly; for programs that are not started from a bundle
// (tests). Returns false when the root is not a bundle folder.
bool PinMainBundleRoot(const wxString& root);

// The bundle root for an executable path of the form <root>/Contents/MacOS/<exe>,
// or empty.
wxString BundleRootFromExecutable(const wxString& executablePath);

} // namespace platform
