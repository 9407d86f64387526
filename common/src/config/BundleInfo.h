#pragma once

#include <wx/string.h>

// Bundles of the form <bundle>/Contents/{Info.plist,MacOS/<exe>}.

// Absolute path of the bundle's executable (Info.plist's CFBundleExecutable inside
// Contents/MacOS), newly allocated with malloc; the caller frees it. Null when the
// path is null, is not a bundle, or names no existing executable. When a name out
// parameter is given and the path is returned, it receives a malloc'd copy of the
// CFBundleExecutable name; otherwise it is left untouched.
char* GetBundleExecutablePath(const char* bundlePath, char** executableName = nullptr);

// CFBundleIdentifier of the running application's bundle; empty when there is no
// bundle or no identifier.
wxString GetMainBundleIdentifier();

// Folder of the running application's bundle; empty when it has none.
wxString GetMainBundlePath();

// A string entry of a bundle's Info.plist; empty when missing.
wxString GetBundleInfoString(const wxString& bundlePath, const wxString& key);
