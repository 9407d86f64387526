#include "steps/StepHelpers.h"

#include "messages/LocMessages.h"

#include <wx/msgdlg.h>

namespace step_helpers {

wxString UrlFileName(const wxString& url, const wxString& fallback)
{
    // The path ends at the first "?" or "#", so neither can move the last "/".
    wxString path = url.BeforeFirst('#').BeforeFirst('?');
    // Skip a scheme and a server: "http://server" has an empty path.
    size_t start = 0;
    const size_t colon = path.find(':');
    if (colon != wxString::npos && colon < path.find('/'))
        start = colon + 1;
    if (path.compare(start, 2, "//") == 0)
    {
        const size_t end = path.find('/', start + 2);
        path = end == wxString::npos ? wxString() : path.Mid(end);
    }
    const wxString name = path.AfterLast('/');
    if (name.empty() || name == "." || name == "..")
        return fallback;
    for (wxUniChar c : name)
        if (c < 0x20 || c == 0x7f)
            return fallback;
    return name;
}

int ShowPlainMessage(const wxString& text, long style)
{
    wxMessageDialog dialog(nullptr, text, MsgAppTitle(), style);
    return dialog.ShowModal();
}

} // namespace step_helpers
