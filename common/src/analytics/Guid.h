#pragma once

#include <wx/string.h>

// A freshly generated GUID text: 32 upper-case hexadecimal digits in groups 8-4-4-4-12.
class Guid
{
public:
    Guid();

    const wxString& GetString() const { return m_text; }

    // The system's UUID generator; empty when it gives nothing.
    static wxString Generate();

private:
    wxString m_text;
};
