#pragma once

#include <wx/string.h>

// Stand-in for the engine's named properties; the run-state work replaces it.
class PropertyList
{
public:
    PropertyList(const wxString& className, const wxString& uniqueId);

    // "null" when never set.
    wxString GetString(const wxString& name) const;

private:
    wxString m_className;
    wxString m_uniqueId;
};
