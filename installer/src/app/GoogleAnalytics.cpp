/*
 * Builds the analytics session from an account, an environment and a preferences file, and takes
 * them down again in the destructor. The preferences exist from construction on, while the session
 * appears only once Init succeeds, so until then the tracker is null.
 */
#include "app/GoogleAnalytics.h"

#include "config/ApplicationConfig.h"
#include "app/BootstrapAccount.h"
#include "app/BootstrapEnvironmentAnalytics.h"
#include "analytics/AnalyticsContext.h"
#include "analytics/AnalyticsSession.h"
#include "analytics/ApplicationFilePreferences.h"
#include "analytics/CApplicationAgentOsx.h"

#include <wx/filefn.h>

#ifndef TESSEL_ANALYTICS_ACCOUNT_PREFIX
#error "TESSEL_ANALYTICS_ACCOUNT_PREFIX must give the analytics account prefix"
#endif
#ifndef TESSEL_MAKER_WEB_HOST
#error "TESSEL_MAKER_WEB_HOST must name the maker's web host"
#endif

GoogleAnalytics::GoogleAnalytics()
    : m_initialized(false), m_removePreferences(true),
      m_preferencesPath(ApplicationConfig::GetVendorDataHome(true) + "tessel_installer_prefs.ini")
{
    // Made in the body because m_preferencesPath is declared after m_preferences and so is not yet
    // set when that member is initialised.
    m_preferences.reset(new analytics::ApplicationFilePreferences(m_preferencesPath));
}

GoogleAnalytics::~GoogleAnalytics()
{
    // The session goes first: its environment was given a plain pointer to m_preferences.
    m_session.reset();
    // Writes any pending entry before the file may be removed.
    m_preferences.reset();
    if (m_removePreferences)
        wxRemoveFile(m_preferencesPath);
}

wxString GoogleAnalytics::GetDefaultTrackingId()
{
    return wxString(TESSEL_ANALYTICS_ACCOUNT_PREFIX) + "-" + "00000000-1";
}

wxString GoogleAnalytics::GetDefaultHostName()
{
    return TESSEL_MAKER_WEB_HOST;
}

bool GoogleAnalytics::Init(const wxString& trackingId, const wxString& hostName)
{
    // A repeated call keeps the first session and ignores the new arguments.
    if (m_initialized)
        return true;
    wxSharedPtr<analytics::IApplicationUserAgent> userAgent(analytics::CreateApplicationUserAgent(
        ApplicationConfig::GetAppName(), ApplicationConfig::GetVersion()));
    // Nothing has been stored yet, so a failed call leaves the holder uninitialised and Init can
    // be tried again.
    if (!userAgent)
        return false;
    BootstrapAccount* account = new BootstrapAccount(trackingId.empty() ? GetDefaultTrackingId() : trackingId,
                                                     hostName.empty() ? GetDefaultHostName() : hostName);
    BootstrapEnvironmentAnalytics* environment = new BootstrapEnvironmentAnalytics(
        account->GetAccountName(), account->GetHostname(), userAgent, m_preferences.get());
    m_session.reset(new analytics::AnalyticsSession(new analytics::AnalyticsContext(account, environment)));
    m_initialized = true;
    return true;
}

analytics::ITracker* GoogleAnalytics::GetTracker() const
{
    return m_session ? m_session->GetTracker() : nullptr;
}
