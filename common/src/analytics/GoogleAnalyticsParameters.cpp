/*
 * Stores four texts at construction and returns copies of them; there are no setters, so they stay
 * fixed for the object's life. The URL strategy puts account, host and referral into the query,
 * leaving out an empty referral, and the user-defined text into a cookie.
 */
#include "analytics/GoogleAnalyticsParameters.h"

namespace analytics {

GoogleAnalyticsParameters::GoogleAnalyticsParameters(const wxString& accountName,
                                                     const wxString& hostName,
                                                     const wxString& referral,
                                                     const wxString& userDefined)
    : m_accountName(accountName), m_hostName(hostName), m_referral(referral),
      m_userDefined(userDefined)
{
}

wxString GoogleAnalyticsParameters::GetAccountName()
{
    return m_accountName;
}

wxString GoogleAnalyticsParameters::GetReferral()
{
    return m_referral;
}

wxString GoogleAnalyticsParameters::GetHostname()
{
    return m_hostName;
}

wxString GoogleAnalyticsParameters::GetUserDefined()
{
    return m_userDefined;
}

} // namespace analytics
