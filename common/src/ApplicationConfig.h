#pragma once

#include <wx/string.h>

// Stand-in for the bundle's configuration: no file is read, every value is its
// default. The configuration work replaces it.
class ApplicationConfig
{
public:
    static ApplicationConfig* Get();
    static void Destroy();

    wxString GetValue(const wxString& group, const wxString& key,
                      const wxString& defaultValue = wxString()) const;
    wxString GetVendorDataHome() const;
    wxString GetVersion() const;
};
