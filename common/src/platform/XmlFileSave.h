#pragma once

#include <wx/string.h>

class wxXmlDocument;

namespace platform {

// Saves the document as UTF-8 with a UTF-8 declaration, whatever encoding the file it
// came from declared (a text the old encoding cannot hold would cut the file short),
// through ReplaceFileAtomically. False when any part of the document cannot be
// written; the old file then stays as it was.
bool SaveXmlAtomically(wxXmlDocument& doc, int indentation, const wxString& path, int mode,
                       wxString* error = nullptr);

} // namespace platform
