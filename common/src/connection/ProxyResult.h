#pragma once

#include <wx/string.h>

namespace connection {

enum ProxyResult
{
    PROXY_OK = 0,
    PROXY_DIRECT = 1,
    PROXY_NEEDS_SERVER_AUTH = 2,
    PROXY_NEEDS_PROXY_AUTH = 3,
    PROXY_FAILED = 4
};

// Answers to authentication challenges met while validating candidates.
struct ProxyCredentials
{
    wxString serverUserName;
    wxString serverPassword;
    wxString proxyUserName;
    wxString proxyPassword;
    bool validate = true;
};

} // namespace connection
