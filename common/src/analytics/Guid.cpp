#include "analytics/Guid.h"

#include <wx/ffile.h>
#include <wx/regex.h>

Guid::Guid() : m_text(Generate())
{
}

wxString Guid::Generate()
{
    // The kernel's random UUID source; a new value on every read.
    wxFFile file("/proc/sys/kernel/random/uuid", "rb");
    char buffer[64] = {};
    const size_t got = file.IsOpened() ? file.Read(buffer, sizeof buffer - 1) : 0;
    wxString text = wxString::FromUTF8(buffer, got).Trim().Upper();
    static const wxRegEx kForm("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$");
    return kForm.Matches(text) ? text : wxString();
}
