#pragma once

#include <wx/arrstr.h>
#include <wx/string.h>

namespace analytics {

// One cookie of a hit's cookie string: name=value followed by its trailing parts.
class GoogleAnalyticsCookie
{
public:
    GoogleAnalyticsCookie(const wxString& name, const wxString& value);
    GoogleAnalyticsCookie(const wxString& name, const wxString& value, const wxArrayString& trailing);

    // Nothing when the name or the value is empty.
    void AppendTo(wxString& out) const;

private:
    wxString m_value;
    wxString m_name;
    wxArrayString m_trailing;
};

} // namespace analytics
