/*
 * Holds the vendor and application names in one process-wide object, created on first use under
 * g_configLock. GetValue hands back the caller's default, and GetVendorDataHome returns an empty
 * string.
 */
#include "ApplicationConfig.h"

#include <wx/thread.h>

namespace {
wxCriticalSection g_configLock;
wxSharedPtr<ApplicationConfig> g_config;
} // namespace

wxSharedPtr<ApplicationConfig> ApplicationConfig::Get()
{
    wxCriticalSectionLocker lock(g_configLock);
    if (!g_config)
        g_config.reset(new ApplicationConfig());
    return g_config;
}

void ApplicationConfig::Destroy()
{
    wxCriticalSectionLocker lock(g_configLock);
    // Drops only this reference: a pointer obtained earlier from Get keeps the old object alive,
    // while the next Get builds a new one with empty names.
    g_config.reset();
}

wxString ApplicationConfig::GetValue(const wxString&, const wxString&, const wxString& defaultValue)
{
    return defaultValue;
}

wxString ApplicationConfig::GetVendorDataHome(bool)
{
    return wxString();
}

wxString ApplicationConfig::GetVendorName()
{
    return Get()->m_vendorName;
}

void ApplicationConfig::SetVendorName(const wxString& name)
{
    Get()->m_vendorName = name;
}

void ApplicationConfig::SetAppName(const wxString& name)
{
    Get()->m_appName = name;
}

wxString ApplicationConfig::GetAppName()
{
    return Get()->m_appName;
}

wxString ApplicationConfig::GetVersion()
{
    return "0.6.5";
}
