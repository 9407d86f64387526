#pragma once

#include "analytics/IGoogleAnalyticsParameters.h"

namespace analytics {

// The four stored values of a hit's parameters; the rest is left to subclasses.
class GoogleAnalyticsParameters : public IGoogleAnalyticsParameters
{
public:
    GoogleAnalyticsParameters(const wxString& accountName, const wxString& hostName,
                              const wxString& referral, const wxString& userDefined);

    wxString GetAccountName() override;
    wxString GetReferral() override;
    wxString GetHostname() override;
    wxString GetUserDefined() override;

private:
    wxString m_accountName;
    wxString m_hostName;
    wxString m_referral;
    wxString m_userDefined;
};

} // namespace analytics
