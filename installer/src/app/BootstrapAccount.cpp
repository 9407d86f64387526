/*
 * Keeps the tracking identifier and host name given at construction and returns them unchanged;
 * GoogleAnalytics fills in empty ones beforehand.
 */
#include "app/BootstrapAccount.h"

BootstrapAccount::BootstrapAccount(const wxString& trackingId, const wxString& hostName)
    : m_trackingId(trackingId), m_hostName(hostName)
{
}

wxString BootstrapAccount::GetAccountName() const
{
    return m_trackingId;
}

wxString BootstrapAccount::GetHostname() const
{
    return m_hostName;
}
