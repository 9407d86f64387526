#pragma once

#include "connection/ProxyResult.h"
#include "platform/HttpMessage.h"
#include "platform/HttpPullStream.h"
#include "platform/ProxySettings.h"

#include <wx/string.h>

#include <chrono>

#include <memory>
#include <optional>
#include <vector>

class MacHttpRequest;

namespace connection {

// Probe outcomes, as the log shows them.
enum ProbeOutcome : long
{
    PROBE_OK = 0,
    PROBE_AUTH_NOT_MET = -2135,
    PROBE_NO_ANSWER = -2129,
    PROBE_NOT_MADE = -4960
};

// The resolver on the system's proxy settings: candidates for a URL, PAC entries
// replaced by their scripts' answers, optional validation by probe requests.
class ProxyResolverImpl_mac
{
public:
    ProxyResolverImpl_mac() = default;

    ProxyResult ResolveProxy(const wxString& url, bool refresh, const ProxyCredentials& credentials);
    long GetProxyListFromPACProxies(const std::string& url);
    ProxyResult DoValidateProxyList();
    long ProbeProxy(const std::string& url, const platform::ProxyEntry* proxy);
    bool DrainResponse(MacHttpRequest& request);
    bool ApplyCredentials(MacHttpRequest& request, const platform::ProxyEntry* proxy);
    ProxyResult GetProxyAddressFromDict(const platform::ProxyEntry& proxy, wxString& address);

    // The entry of the last successful resolution (null when none).
    const platform::ProxyEntry* GetChosenProxy() const;

    // Bound of every probe's waits, in milliseconds.
    static constexpr long kProbeTimeoutMs = 30000;

    // Bound of a whole resolution (0: none beyond each wait's own).
    void SetTimeLimit(long milliseconds) { m_timeLimitMs = milliseconds; }

private:
    // The bounds of the waits of the current resolution.
    platform::HttpStreamLimits Limits() const;

    std::optional<std::vector<platform::ProxyEntry>> m_proxiesPtr;
    std::vector<platform::ProxyEntry> m_proxiesToTry;
    std::optional<platform::ProxySettings> m_systemSettings;
    std::optional<size_t> m_thisProxy;
    bool m_resolved = false;
    bool m_isHttps = false;
    wxString m_serverUserName;
    wxString m_serverPassword;
    wxString m_proxyUserName;
    wxString m_proxyPassword;
    bool m_validate = true;
    std::optional<platform::HttpCredentials> m_credentials;
    long m_lastStatus = 0;
    std::string m_url;
    long m_timeLimitMs = 0;
    std::chrono::steady_clock::time_point m_deadline;
};

} // namespace connection
