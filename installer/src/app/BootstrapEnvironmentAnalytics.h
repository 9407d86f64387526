#pragma once

#include "analytics/AbstractAppEnvironmentAnalytics.h"

// The installer's analytics environment: the campaign term names the application and
// its vendor.
class BootstrapEnvironmentAnalytics : public analytics::AbstractAppEnvironmentAnalytics
{
public:
    BootstrapEnvironmentAnalytics(const wxString& accountName, const wxString& hostName,
                                  wxSharedPtr<analytics::IApplicationUserAgent> userAgent,
                                  analytics::IApplicationPreferences* preferences);

    // Application name + "-" + vendor name + "-".
    wxString GetCampaignTerm() override;
};
