/*
 * Forwards each call to the macOS implementation object it owns, so callers never see the platform
 * types; ask for an address only after a resolution.
 */
#include "connection/ProxyResolver.h"

#include "connection/ProxyResolverImpl_mac.h"

namespace connection {

ProxyResolver::ProxyResolver() : m_impl(new ProxyResolverImpl_mac())
{
}

ProxyResolver::~ProxyResolver() = default;

ProxyResult ProxyResolver::ResolveProxy(const wxString& url, bool refresh)
{
    return ResolveProxy(url, refresh, ProxyCredentials());
}

ProxyResult ProxyResolver::ResolveProxy(const wxString& url, bool refresh, const ProxyCredentials& credentials)
{
    return m_impl->ResolveProxy(url, refresh, credentials);
}

ProxyResult ProxyResolver::GetProxyAddress(wxString& address)
{
    // The chosen entry is null until a validated resolution succeeds, and a new resolution resets
    // it first.
    const platform::ProxyEntry* chosen = m_impl->GetChosenProxy();
    if (!chosen)
        return PROXY_FAILED;
    return m_impl->GetProxyAddressFromDict(*chosen, address);
}

void ProxyResolver::SetTimeLimit(long milliseconds)
{
    m_impl->SetTimeLimit(milliseconds);
}

} // namespace connection
