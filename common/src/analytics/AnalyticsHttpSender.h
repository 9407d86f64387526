#pragma once

#include <wx/string.h>
#include <wx/uri.h>

#include <memory>

class wxURL;

namespace analytics {

// Sends one hit as a synchronous HTTP GET through the proxy the system settings give
// for its server (looked up for the first hit and again when the server changes).
class AnalyticsHttpSender
{
public:
    AnalyticsHttpSender();
    ~AnalyticsHttpSender();

    AnalyticsHttpSender(const AnalyticsHttpSender&) = delete;
    AnalyticsHttpSender& operator=(const AnalyticsHttpSender&) = delete;

    // True when a response body of at least one byte was read to its end.
    bool Send(const wxString& url);
    void SetUserAgent(const wxString& userAgent);
    // "host:port" of the proxy to use, empty for a direct connection.
    wxString ResolveProxy(const wxURI& url);

    // -1 until the first lookup, then the resolver's last answer.
    int GetLastProxyResult() const { return m_lastProxyResult; }

    // Bound of every wait of one exchange.
    static const long kTimeoutSeconds = 20;

private:
    std::unique_ptr<wxURL> m_url;
    wxString m_proxy;
    wxString m_userAgent;
    int m_lastProxyResult;
};

} // namespace analytics
