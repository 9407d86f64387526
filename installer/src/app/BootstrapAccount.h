#pragma once

#include "analytics/IAccountInfo.h"

// The installer's analytics account: tracking identifier and reported host name.
class BootstrapAccount : public analytics::IAccountInfo
{
public:
    BootstrapAccount(const wxString& trackingId, const wxString& hostName);

    wxString GetAccountName() const override;
    wxString GetHostname() const override;

private:
    wxString m_trackingId;
    wxString m_hostName;
};
