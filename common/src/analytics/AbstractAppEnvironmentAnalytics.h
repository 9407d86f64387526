/*
 * Supplies the values of a hit that come from the running program and its surroundings, next to
 * the account and host values stored by its base class. GoogleAnalyticsUrlGifStrategy reads them
 * through the parameter interface while it builds a URL and calls UpdateVisitInfo once the URL is
 * complete. The user agent provider is shared with other owners, while the preferences are only
 * observed and can be exchanged later.
 */
#pragma once

#include "analytics/GoogleAnalyticsParameters.h"
#include "analytics/IApplicationEnvironment.h"
#include "analytics/IApplicationPreferences.h"
#include "analytics/IApplicationUserAgent.h"

#include <wx/sharedptr.h>
#include <wx/weakref.h>

namespace analytics {

// The analytics environment: screen, language, product, visitor id and the visit
// data kept in the preferences (nothing is read or written without them).
class AbstractAppEnvironmentAnalytics : public GoogleAnalyticsParameters, public IApplicationEnvironment
{
public:
    AbstractAppEnvironmentAnalytics(const wxString& accountName, const wxString& hostName,
                                    const wxString& userDefined,
                                    wxSharedPtr<IApplicationUserAgent> userAgent,
                                    IApplicationPreferences* preferences);

    wxString GetScreenResolution() override;
    wxString GetScreenColorDepth() override;
    wxString GetLanguage() override;
    wxString GetCharset() override;
    wxString GetProductName() override;
    wxString GetUserAgent() override;
    wxString GetAppInstanceId() override;
    bool IsJavaEnabled() override;
    wxString GetCampaignTerm() override;
    wxString GetFirstVisit() override;
    wxString GetLastVisit() override;
    wxString GetCurrentVisit() override;
    long GetVisitCount() override;
    void UpdateVisitInfo() override;
    wxString GetFlashVersion() override;
    wxString GetUserDefined() override;

    // AnalyticsContext asks for this in its constructor and becomes a further owner of the
    // provider.
    wxSharedPtr<IApplicationUserAgent> GetApplicationUserAgent() override;

    // AnalyticsContext::GetParameters calls this with non-null preferences only.
    void SetPreferences(IApplicationPreferences* preferences);

    // A fresh 11-digit visitor id.
    static wxString GenerateAppInstanceId();
    // The visitor id made from a GUID text.
    static wxString AppInstanceIdFromGuid(const wxString& guid);

private:
    void InitScreenInfo();
    void InitVisitInfo();

    wxString m_screenResolution;
    wxString m_screenColorDepth;
    wxString m_firstVisit;
    wxString m_lastVisit;
    wxString m_currentVisit;
    long m_visitCount;
    wxSharedPtr<IApplicationUserAgent> m_userAgent;
    // Not owned: the reference turns null when the preferences object is destroyed, so test it
    // before use.
    wxWeakRef<IApplicationPreferences> m_preferences;
};

} // namespace analytics
