#include "StepHelpers.h"

#include "LocMessages.h"

#include <wx/msgdlg.h>

namespace step_helpers {

wxString UrlFileName(const wxString& url, const wxString& fallback)
{
    const wxString name = url.AfterLast('/');
    if (name.empty() || name == "." || name == "..")
        return fallback;
    return name;
}

int ShowPlainMessage(const wxString& text, long style)
{
    wxMessageDialog dialog(nullptr, text, MsgAppTitle(), style);
    return dialog.ShowModal();
}

} // namespace step_helpers
