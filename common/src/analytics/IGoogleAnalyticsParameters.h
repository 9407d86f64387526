/*
 * Gives a URL builder one abstract source for the values of a hit, so it needs no knowledge of
 * where they are kept. Deriving from wxTrackable lets a wxWeakRef to an implementation turn null
 * when that is destroyed. Reading the visit values and updating them are separate calls, so their
 * order is the caller's choice.
 */
#pragma once

#include <wx/string.h>
#include <wx/tracker.h>

namespace analytics {

// Everything a hit says about the account, the computer, the application and the
// visitor.
class IGoogleAnalyticsParameters : public wxTrackable
{
public:
    virtual ~IGoogleAnalyticsParameters() = default;
    virtual wxString GetAccountName() = 0;
    virtual wxString GetReferral() = 0;
    virtual wxString GetScreenResolution() = 0;
    virtual wxString GetScreenColorDepth() = 0;
    virtual wxString GetLanguage() = 0;
    virtual wxString GetCharset() = 0;
    virtual wxString GetHostname() = 0;
    virtual wxString GetProductName() = 0;
    virtual wxString GetUserAgent() = 0;
    virtual wxString GetAppInstanceId() = 0;
    virtual bool IsJavaEnabled() = 0;
    virtual wxString GetCampaignTerm() = 0;
    virtual wxString GetFirstVisit() = 0;
    virtual wxString GetLastVisit() = 0;
    virtual wxString GetCurrentVisit() = 0;
    virtual long GetVisitCount() = 0;
    virtual void UpdateVisitInfo() = 0;
    virtual wxString GetFlashVersion() = 0;
    virtual wxString GetUserDefined() = 0;
};

} // namespace analytics
