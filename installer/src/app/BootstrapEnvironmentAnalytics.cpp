/*
 * Adds the campaign term to the shared analytics environment and passes the rest to the base
 * class.
 */
#include "app/BootstrapEnvironmentAnalytics.h"

#include "config/ApplicationConfig.h"

BootstrapEnvironmentAnalytics::BootstrapEnvironmentAnalytics(
    const wxString& accountName, const wxString& hostName,
    wxSharedPtr<analytics::IApplicationUserAgent> userAgent,
    analytics::IApplicationPreferences* preferences)
    : AbstractAppEnvironmentAnalytics(accountName, hostName, "/", userAgent, preferences)
{
}

wxString BootstrapEnvironmentAnalytics::GetCampaignTerm()
{
    wxString term;
    // The dash follows each name, the last included: names "A" and "B" give "A-B-".
    for (const wxString& name : {ApplicationConfig::GetAppName(), ApplicationConfig::GetVendorName()})
        term << name << "-";
    return term;
}
