#pragma once

#include <wx/string.h>

// Extracts the Sidecar archive into the folder with the project's extraction core;
// true only when every entry was written. Shows and records nothing, so it runs on
// the Sidecar thread.
bool ExtractSidecarArchive(const wxString& archive, const wxString& folder);
