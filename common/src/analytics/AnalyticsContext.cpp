/*
 * Joins environment, account and user agent under shared ownership; the user agent comes from the
 * environment, so a null environment leaves it empty and makes GetParameters return null.
 */
#include "analytics/AnalyticsContext.h"

namespace analytics {

AnalyticsContext::AnalyticsContext(IAccountInfo* account, AbstractAppEnvironmentAnalytics* environment)
    : m_environment(environment), m_account(account),
      m_userAgent(environment ? environment->GetApplicationUserAgent() : wxSharedPtr<IApplicationUserAgent>())
{
}

IGoogleAnalyticsParameters* AnalyticsContext::GetParameters(IApplicationPreferences* preferences)
{
    if (preferences && m_environment)
        m_environment->SetPreferences(preferences);
    return m_environment.get();
}

} // namespace analytics
