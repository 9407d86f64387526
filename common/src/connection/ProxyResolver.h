#pragma once

#include "connection/ProxyResult.h"

#include <wx/string.h>

#include <memory>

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

    // Bounds the whole of each later resolution (script fetch and evaluation, every
    // probe) to this many milliseconds; 0 leaves only the bound of each wait.
    void SetTimeLimit(long milliseconds);

private:
    std::unique_ptr<ProxyResolverImpl_mac> m_impl;
};

} // namespace connection
