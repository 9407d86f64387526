/*
 * Turns the system's proxy settings into a list of candidates for one URL and, when validation is
 * asked for, finds the first candidate that answers a real request. ResolveProxy resets the state,
 * loads or reuses the settings, expands PAC entries through their scripts, then hands the list to
 * DoValidateProxyList. Each probe leaves its HTTP status in m_lastStatus, which steers both the
 * retry with credentials and the final result. The choice is kept as an index into m_proxiesToTry,
 * so that list must not change while a chosen entry is in use.
 */
#include "connection/ProxyResolverImpl_mac.h"

#include "log/LogHelper.h"
#include "connection/MacHttpRequest.h"
#include "platform/ProxyAutoConfig.h"
#include "platform/UrlParts.h"

#include <algorithm>

namespace connection {
namespace {

const char* const kModule = "MacProxyResolver";

template <typename... Args>
void Log(unsigned long level, const wxFormatString& format, Args... args)
{
    LogFuncSimple().LogSimple(kModule, level, format, args...);
}

} // namespace

// Computed afresh for each script run and probe, so later steps get only the time that remains.
// With a limit of 5000 ms and 2000 ms already spent, both timeouts become min(30000, 3000) = 3000.
// Without a limit both stay at 30000 and no cancel check is installed.
platform::HttpStreamLimits ProxyResolverImpl_mac::Limits() const
{
    platform::HttpStreamLimits limits;
    limits.openTimeoutMs = kProbeTimeoutMs;
    limits.readTimeoutMs = kProbeTimeoutMs;
    if (m_timeLimitMs > 0)
    {
        using namespace std::chrono;
        const steady_clock::time_point deadline = m_deadline;
        // Past the deadline the difference is zero or negative; the floor of 1 keeps the timeouts
        // positive and leaves the refusal to the cancel check.
        const long left = static_cast<long>(
            std::max<long long>(1, duration_cast<milliseconds>(deadline - steady_clock::now()).count()));
        limits.openTimeoutMs = std::min(limits.openTimeoutMs, left);
        limits.readTimeoutMs = std::min(limits.readTimeoutMs, left);
        // The bound is on the whole resolution, not on each wait.
        limits.cancelled = [deadline] { return steady_clock::now() >= deadline; };
    }
    return limits;
}

ProxyResult ProxyResolverImpl_mac::ResolveProxy(const wxString& url, bool refresh, const ProxyCredentials& credentials)
{
    // The deadline is fixed once here, before any network work, so script runs and probes share
    // it. Limits ignores it when the limit is 0.
    m_deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(m_timeLimitMs);
    // Cleared before the first early return, so a failed call cannot leave the previous choice
    // visible through GetChosenProxy.
    m_resolved = false;
    m_isHttps = false;
    m_lastStatus = 0;
    m_thisProxy.reset();
    m_serverUserName = credentials.serverUserName;
    m_serverPassword = credentials.serverPassword;
    m_proxyUserName = credentials.proxyUserName;
    m_proxyPassword = credentials.proxyPassword;
    m_validate = credentials.validate;
    if (refresh)
    {
        m_proxiesPtr.reset();
        m_systemSettings.reset();
    }
    // UTF-8 whatever the C library's locale.
    const platform::UrlParts parts = platform::ParseUrl(std::string(url.utf8_str()));
    if (!parts.valid || parts.scheme.empty())
        return PROXY_FAILED;
    if (parts.scheme != "http" && parts.scheme != "https")
        return PROXY_FAILED;
    m_isHttps = parts.scheme == "https";
    m_url = parts.normalized;
    // Without a refresh, settings and candidates from an earlier call are reused and only the PAC
    // scripts run again.
    if (refresh || !m_systemSettings)
    {
        m_systemSettings = platform::ReadSystemProxySettings();
        std::vector<platform::ProxyEntry> list = platform::CopyProxiesForUrl(*m_systemSettings, m_url);
        if (list.empty())
        {
            Log(wxLOG_Error, "Couldn't get proxy list");
            return PROXY_FAILED;
        }
        m_proxiesPtr = std::move(list);
    }
    else if (!m_proxiesPtr)
        return PROXY_FAILED;
    m_proxiesToTry.clear();
    if (GetProxyListFromPACProxies(m_url) != 0)
        return PROXY_FAILED;
    if (m_validate)
        return DoValidateProxyList();
    m_resolved = true;
    return PROXY_OK;
}

// Builds the new list locally and stores it only if every script run succeeded. Script answers
// take the place of their PAC entry, so order of preference is kept: [PAC, direct] with a script
// answering two proxies becomes [proxy 1, proxy 2, direct]. Returns 0 on success.
long ProxyResolverImpl_mac::GetProxyListFromPACProxies(const std::string& url)
{
    std::vector<platform::ProxyEntry> list;
    long code = 0;
    for (const platform::ProxyEntry& entry : *m_proxiesPtr)
    {
        if (entry.type != platform::ProxyType::AutoConfigurationURL)
        {
            list.push_back(entry);
            continue;
        }
        // After one script fails, the remaining PAC entries are not run, because the whole call
        // will fail anyway, even if ordinary entries were found.
        if (code != 0)
            continue;
        const platform::PacResult result = platform::ExecuteProxyAutoConfig(entry.pacUrl, url, Limits());
        if (!result.ok)
        {
            Log(wxLOG_Error, "Proxy auto-configuration failed: %s", wxString::FromUTF8(result.error.c_str()));
            code = PROBE_NOT_MADE;
            continue;
        }
        list.insert(list.end(), result.proxies.begin(), result.proxies.end());
    }
    if (code != 0)
        return code;
    m_proxiesToTry = std::move(list);
    return 0;
}

ProxyResult ProxyResolverImpl_mac::DoValidateProxyList()
{
    if (m_proxiesToTry.empty())
        return PROXY_FAILED;
    for (size_t i = 0; i < m_proxiesToTry.size(); ++i)
    {
        const platform::ProxyEntry& entry = m_proxiesToTry[i];
        // Recorded before the probe, but GetChosenProxy ignores it until m_resolved is set.
        m_thisProxy = i;
        Log(wxLOG_Info, "%ld Trying HTTP proxyType = %s", static_cast<long>(i), platform::ProxyTypeName(entry.type));
        long outcome = PROBE_NOT_MADE;
        switch (entry.type)
        {
        case platform::ProxyType::None:
            Log(wxLOG_Info, "\tTrying direct access");
            // A null proxy makes ProbeProxy connect directly.
            outcome = ProbeProxy(m_url, nullptr);
            break;
        case platform::ProxyType::HTTP:
            Log(wxLOG_Info, "\tTrying HTTP proxy");
            outcome = ProbeProxy(m_url, &entry);
            break;
        case platform::ProxyType::HTTPS:
            Log(wxLOG_Info, "\tTrying HTTPS proxy");
            outcome = ProbeProxy(m_url, &entry);
            break;
        default:
            Log(wxLOG_Info, "\tSkipping unsupported proxy");
            // Continues the for loop, not just the switch, so SOCKS, FTP and leftover PAC entries
            // are never probed.
            continue;
        }
        if (outcome == PROBE_OK || outcome == PROBE_AUTH_NOT_MET)
        {
            // A candidate that demands a login ends the search, and later ones are not tried. For
            // example, if the proxy accepts its credentials but the server then answers 401, the
            // last status is 401 and server credentials are asked for.
            if (m_lastStatus == 401)
                return PROXY_NEEDS_SERVER_AUTH;
            if (m_lastStatus == 407)
                return PROXY_NEEDS_PROXY_AUTH;
            m_resolved = true;
            return PROXY_OK;
        }
        Log(wxLOG_Error, "Failed with error %ld ... Continue to next proxy", outcome);
    }
    return PROXY_FAILED;
}

// Sends one request through the candidate and sorts the answer: 2xx passes, 401 and 407 go to the
// credential step, and anything else, such as 404, counts as no usable answer and moves the search
// on.
long ProxyResolverImpl_mac::ProbeProxy(const std::string& url, const platform::ProxyEntry* proxy)
{
    m_lastStatus = 0;
    MacHttpRequest request;
    if (!request.Initialize(wxString::FromUTF8(url.c_str())))
    {
        Log(wxLOG_Error, "Couldn't initialize MacHttpRequest");
        return PROBE_NOT_MADE;
    }
    // Set before the stream is first requested.
    request.SetLimits(Limits());
    if (!request.GetReadStream())
    {
        Log(wxLOG_Error, "Couldn't initialize ReadStream");
        return PROBE_NOT_MADE;
    }
    // https keeps full certificate checks: the stream never turns them off.
    if (proxy && !request.ApplyProxy(*proxy))
    {
        Log(wxLOG_Error, "Couldn't apply proxy settings for stream");
        return PROBE_NOT_MADE;
    }
    if (!request.SetAutoRedirect(true))
        Log(wxLOG_Warning, "Couldn't set auto redirection");
    if (!request.Open())
    {
        Log(wxLOG_Error, "Stream error: %s", request.GetStreamError());
        Log(wxLOG_Error, "Stream last failure reason: %s", request.GetStreamFailureReason());
        return PROBE_NOT_MADE;
    }
    if (!DrainResponse(request))
        return PROBE_NO_ANSWER;
    long status = 0;
    if (!MacHttpRequest::GetResponseStatusCode(request.GetReadStream(), status))
        return PROBE_NO_ANSWER;
    m_lastStatus = status;
    Log(wxLOG_Info, "http response status code: %ld", status);
    if (status >= 200 && status <= 299)
        return PROBE_OK;
    if (status == 407)
    {
        // Both name and password must be non-empty; otherwise the challenge is reported without a
        // second request.
        if (!m_proxyUserName.empty() && !m_proxyPassword.empty())
            return ApplyCredentials(request, proxy) ? PROBE_OK : PROBE_AUTH_NOT_MET;
        return PROBE_AUTH_NOT_MET;
    }
    if (status == 401)
    {
        if (!m_serverUserName.empty() && !m_serverPassword.empty())
            return ApplyCredentials(request, proxy) ? PROBE_OK : PROBE_AUTH_NOT_MET;
        return PROBE_AUTH_NOT_MET;
    }
    return PROBE_NO_ANSWER;
}

// Reads only as much of the body as a probe needs. Reads of 300, 200 and 0 bytes end normally,
// while a read that fills the 1024-byte buffer ends the loop at once. Only a negative read is a
// failure.
bool ProxyResolverImpl_mac::DrainResponse(MacHttpRequest& request)
{
    platform::HttpPullStream* stream = request.GetReadStream();
    if (!stream)
        return false;
    uint64_t length = 0;
    const bool hasLength = MacHttpRequest::GetContentLength(stream, length);
    std::string kept;
    char piece[1024];
    long got = 0;
    do
    {
        got = stream->Read(piece, sizeof piece);
        if (got > 0)
        {
            // A declared length over 1024 stops after the first piece, so a probe of a large file
            // does not download it.
            if (hasLength && length > sizeof piece)
                break;
            kept.append(piece, static_cast<size_t>(got));
        }
    } while (got > 0 && got < static_cast<long>(sizeof piece));
    if (got < 0)
    {
        Log(wxLOG_Error, "Stream error: %s", request.GetStreamError());
        Log(wxLOG_Error, "Stream last failure reason: %s", request.GetStreamFailureReason());
        return false;
    }
    return true;
}

// Repeats the request once with the credentials that match the challenge, 407 for the proxy and
// otherwise the server, and succeeds only on a 2xx answer.
bool ProxyResolverImpl_mac::ApplyCredentials(MacHttpRequest& request, const platform::ProxyEntry* proxy)
{
    platform::HttpPullStream* stream = request.GetReadStream();
    const bool forProxy = m_lastStatus == 407;
    const char* challengeHeader = forProxy ? "Proxy-Authenticate" : "WWW-Authenticate";
    // Zero means the response offers no usable method; the header check below only picks the log
    // message.
    const unsigned methods = stream ? stream->GetOfferedAuthMethods(forProxy) : 0;
    if (methods == 0)
    {
        if (stream && stream->GetResponseHeader(challengeHeader))
            Log(wxLOG_Error, "Not enought information for authentcation request");
        else
            Log(wxLOG_Error, "Couldn't create HttpAuthentication object for the response");
        return false;
    }
    platform::HttpCredentials credentials;
    credentials.user = std::string((forProxy ? m_proxyUserName : m_serverUserName).utf8_str());
    credentials.password = std::string((forProxy ? m_proxyPassword : m_serverPassword).utf8_str());
    credentials.methods = methods;
    m_credentials = credentials;
    if (forProxy)
        request.GetMessage().proxyCredentials = credentials;
    else
        request.GetMessage().serverCredentials = credentials;
    // The credentials go into the message before the first stream is released. From here the local
    // stream pointer is no longer used, and the proxy has to be applied again before opening.
    request.CloseAndRelease();
    if (!request.GetReadStream())
        return false;
    if (proxy && !request.ApplyProxy(*proxy))
    {
        Log(wxLOG_Error, "Couldnt apply proxy settings for stream");
        return false;
    }
    if (!request.Open())
    {
        Log(wxLOG_Error, "Auth Stream error: %s", request.GetStreamError());
        Log(wxLOG_Error, "Auth Stream last failure reason: %s", request.GetStreamFailureReason());
        return false;
    }
    // The result is ignored because the status read below decides the outcome.
    DrainResponse(request);
    m_lastStatus = 0;
    long status = 0;
    if (!MacHttpRequest::GetResponseStatusCode(request.GetReadStream(), status))
        return false;
    m_lastStatus = status;
    Log(wxLOG_Info, "http response status code after sending credentials auth: %ld", status);
    return status >= 200 && status <= 299;
}

// Writes the address only for entries with a host; a direct connection leaves it untouched. Port 0
// means unset and becomes 8080, so host "proxy" with port 0 gives "proxy:8080".
ProxyResult ProxyResolverImpl_mac::GetProxyAddressFromDict(const platform::ProxyEntry& proxy, wxString& address)
{
    switch (proxy.type)
    {
    case platform::ProxyType::None:
        return PROXY_DIRECT;
    case platform::ProxyType::HTTP:
    case platform::ProxyType::HTTPS:
    case platform::ProxyType::SOCKS:
    case platform::ProxyType::FTP:
        if (proxy.host.empty())
            return PROXY_FAILED;
        address = wxString::FromUTF8(proxy.host.c_str()) + ":" + wxString::Format("%d", proxy.port ? proxy.port : 8080);
        return PROXY_OK;
    case platform::ProxyType::AutoConfigurationURL:
        return proxy.pacUrl.empty() ? PROXY_FAILED : PROXY_OK;
    }
    return PROXY_FAILED;
}

const platform::ProxyEntry* ProxyResolverImpl_mac::GetChosenProxy() const
{
    if (!m_resolved || !m_thisProxy || *m_thisProxy >= m_proxiesToTry.size())
        return nullptr;
    // Points into m_proxiesToTry, so it is valid only until the next resolution clears that list.
    return &m_proxiesToTry[*m_thisProxy];
}

} // namespace connection
