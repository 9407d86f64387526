#pragma once

#include "analytics/AbstractAppEnvironmentAnalytics.h"
#include "analytics/IAccountInfo.h"

#include <wx/sharedptr.h>

namespace analytics {

// The objects one analytics set-up shares: environment, account and user agent.
class AnalyticsContext
{
public:
    // Takes ownership of both.
    AnalyticsContext(IAccountInfo* account, AbstractAppEnvironmentAnalytics* environment);

    // The environment as hit parameters; non-null preferences are attached first.
    IGoogleAnalyticsParameters* GetParameters(IApplicationPreferences* preferences);

private:
    wxSharedPtr<AbstractAppEnvironmentAnalytics> m_environment;
    wxSharedPtr<IAccountInfo> m_account;
    wxSharedPtr<IApplicationUserAgent> m_userAgent;
};

} // namespace analytics
