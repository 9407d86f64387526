/*
 * Makes the text at construction and checks it after upper-casing, since the pattern takes no
 * lower-case digits.
 */
#include "analytics/Guid.h"

#include "platform/RandomUuid.h"

#include <wx/regex.h>

Guid::Guid() : m_text(Generate())
{
}

wxString Guid::Generate()
{
    wxString text = wxString::FromUTF8(platform::NewRandomUuid().c_str()).Trim().Upper();
    static const wxRegEx kForm("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$");
    return kForm.Matches(text) ? text : wxString();
}
