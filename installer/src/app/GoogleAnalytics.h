#pragma once

#include <wx/string.h>

#include <memory>

namespace analytics {
class AnalyticsSession;
class IApplicationPreferences;
class ITracker;
} // namespace analytics

// The application's analytics holder: the analytics session and the preferences file
// (tessel_installer_prefs.ini in the vendor data home), which is deleted at exit unless
// the run asked for a restart.
class GoogleAnalytics
{
public:
    GoogleAnalytics();
    ~GoogleAnalytics();

    GoogleAnalytics(const GoogleAnalytics&) = delete;
    GoogleAnalytics& operator=(const GoogleAnalytics&) = delete;

    // Empty values take the built-in tracking identifier and the maker's web host.
    bool Init(const wxString& trackingId, const wxString& hostName);
    bool IsInitialized() const { return m_initialized; }
    // Null until initialised.
    analytics::ITracker* GetTracker() const;
    void SetRemovePreferencesOnExit(bool remove) { m_removePreferences = remove; }

    const wxString& GetPreferencesPath() const { return m_preferencesPath; }

    static wxString GetDefaultTrackingId();
    static wxString GetDefaultHostName();

private:
    std::unique_ptr<analytics::AnalyticsSession> m_session;
    std::unique_ptr<analytics::IApplicationPreferences> m_preferences;
    bool m_initialized;
    bool m_removePreferences;
    wxString m_preferencesPath;
};
