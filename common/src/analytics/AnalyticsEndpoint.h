#pragma once

#include <wx/string.h>

namespace analytics {

// The GIF-collection URL every hit goes to: "http://" + the collection host of the
// build + "/__utm.gif".
wxString GetEndpointUrl();

// Points the hits somewhere else until ResetEndpointUrl (tests use a loopback server).
void SetEndpointUrl(const wxString& url);
void ResetEndpointUrl();

} // namespace analytics
