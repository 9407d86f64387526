#pragma once

#include "connection/ProxyResult.h"

#include <wx/string.h>

namespace connection {

class ProxyResolverImpl_mac;

// Finds how a URL is reached under the system's proxy settings.
class ProxyResolver
{
public:
    ProxyResolver();
    ~ProxyResolver();

    ProxyResolver(const ProxyResolver&) = delete;
    ProxyResolver& operator=(const ProxyResolver&) = delete;

    ProxyResult ResolveProxy(const wxString& url, bool refresh);
    ProxyResult ResolveProxy(const wxString& url, bool refresh, const ProxyCredentials& credentials);
    ProxyResult GetProxyAddress(wxString& address);

private:
    ProxyResolverImpl_mac* m_impl;
};

} // namespace connection
