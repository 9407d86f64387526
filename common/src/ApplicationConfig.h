#pragma once

#include <wx/sharedptr.h>
#include <wx/string.h>

// Stand-in for the bundle's configuration: no file is read, every value is its
// default. The configuration work replaces it.
class ApplicationConfig
{
public:
    static wxSharedPtr<ApplicationConfig> Get();
    static void Destroy();

    static wxString GetValue(const wxString& group, const wxString& key,
                             const wxString& defaultValue = wxString());
    static wxString GetVendorDataHome(bool trailingSeparator = false);
    static wxString GetVendorName();
    static void SetVendorName(const wxString& name);
    static void SetAppName(const wxString& name);
    static wxString GetAppName();
    static wxString GetVersion();

private:
    wxString m_vendorName;
    wxString m_appName;
};
