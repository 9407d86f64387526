#pragma once

#include <wx/string.h>
#include <wx/uri.h>

#include <chrono>
#include <memory>

namespace analytics {

// Sends one hit as a synchronous HTTP GET through the proxy the system settings give
// for its server (looked up for the first hit and again when the server changes).
// The whole exchange, proxy look-up included, ends within kTimeoutMs, and no event
// is dispatched while it runs.
class AnalyticsHttpSender
{
public:
    AnalyticsHttpSender();
    ~AnalyticsHttpSender();

    AnalyticsHttpSender(const AnalyticsHttpSender&) = delete;
    AnalyticsHttpSender& operator=(const AnalyticsHttpSender&) = delete;

    // True when a 2xx response body of at least one byte was read to its end.
    bool Send(const wxString& url);
    void SetUserAgent(const wxString& userAgent);
    // "host:port" of the proxy to use, empty for a direct connection.
    wxString ResolveProxy(const wxURI& url);

    // -1 until the first lookup, then the resolver's last answer.
    int GetLastProxyResult() const { return m_lastProxyResult; }

    // Bound of one whole hit: name lookup, proxy look-up and probe, request and answer.
    static const long kTimeoutMs = 5000;

private:
    long RemainingMs() const;

    std::unique_ptr<wxURI> m_url; // the last hit's address
    wxString m_proxy;
    wxString m_userAgent;
    int m_lastProxyResult;
    std::chrono::steady_clock::time_point m_deadline;
};

} // namespace analytics
