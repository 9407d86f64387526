#include "ApplicationConfig.h"

#include <wx/thread.h>

namespace {
wxCriticalSection g_configLock;
ApplicationConfig* g_config = nullptr;
} // namespace

ApplicationConfig* ApplicationConfig::Get()
{
    wxCriticalSectionLocker lock(g_configLock);
    if (!g_config)
        g_config = new ApplicationConfig();
    return g_config;
}

void ApplicationConfig::Destroy()
{
    wxCriticalSectionLocker lock(g_configLock);
    delete g_config;
    g_config = nullptr;
}

wxString ApplicationConfig::GetValue(const wxString&, const wxString&,
                                     const wxString& defaultValue) const
{
    return defaultValue;
}

wxString ApplicationConfig::GetVendorDataHome() const
{
    return wxString();
}

wxString ApplicationConfig::GetVersion() const
{
    return "0.6.5";
}
