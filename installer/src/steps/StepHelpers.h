#pragma once

#include <wx/string.h>

// Small pieces shared by the installation steps.
namespace step_helpers {

// The last segment of the URL's path (query and fragment are not part of it), or
// fallback when that is empty, "." or "..", or holds a control character: the name
// is joined to a folder of ours, must stay in it and must keep the ending that
// chooses the archive reader. Relative references such as "pkg/sc.zip?x=1" work too.
wxString UrlFileName(const wxString& url, const wxString& fallback = wxString());

// The toolkit's plain message box, modal, without parent, captioned with the product
// title. Returns the id of the button that closed it.
int ShowPlainMessage(const wxString& text, long style);

} // namespace step_helpers
