#pragma once

#include <wx/string.h>

// Small pieces shared by the installation steps.
namespace step_helpers {

// The text after the URL's last "/", or fallback when that is empty. "." and ".."
// also give the fallback: the name is joined to a folder of ours and must stay in it.
wxString UrlFileName(const wxString& url, const wxString& fallback);

// The toolkit's plain message box, modal, without parent, captioned with the product
// title. Returns the id of the button that closed it.
int ShowPlainMessage(const wxString& text, long style);

} // namespace step_helpers
