/*
 * Sends a hit with a blocking GET and judges the answer by its status, size and completeness. Send
 * sets one deadline, and the proxy look-up, the opening and the reading all draw on what
 * RemainingMs says is left of it. The proxy found stays in m_proxy from hit to hit. A user agent
 * has to be set before Send to go out with the hit; without one a fixed text is used.
 */
#include "analytics/AnalyticsHttpSender.h"

#include "connection/ProxyResolver.h"
#include "platform/HttpPullStream.h"
#include "platform/ProxySettings.h"
#include "platform/UrlParts.h"

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>

namespace analytics {
namespace {

// The answer is a tiny image; anything far larger is not one.
constexpr size_t kMaxBody = 1u << 20;

} // namespace

AnalyticsHttpSender::AnalyticsHttpSender() : m_lastProxyResult(-1)
{
}

AnalyticsHttpSender::~AnalyticsHttpSender() = default;

void AnalyticsHttpSender::SetUserAgent(const wxString& userAgent)
{
    m_userAgent = userAgent;
}

long AnalyticsHttpSender::RemainingMs() const
{
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(m_deadline - std::chrono::steady_clock::now()).count();
    // Clamped at zero, so a deadline that has passed reads as no time left and not as a negative
    // limit.
    return left > 0 ? static_cast<long>(left) : 0;
}

wxString AnalyticsHttpSender::ResolveProxy(const wxURI& url)
{
    connection::ProxyResolver resolver;
    // What is left of the hit's bound; a look-up outside Send gets the whole bound.
    if (RemainingMs() == 0)
        m_deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kTimeoutMs);
    // At least 1 ms, since the deadline can pass between the test above and this call.
    resolver.SetTimeLimit(std::max(1L, RemainingMs()));
    // The port stays: the proxy (and its check) must be the one for the server the
    // hit really goes to.
    wxString target = url.GetScheme() + "://" + url.GetServer();
    if (url.HasPort())
        target += ":" + url.GetPort();
    if (url.HasPath())
        target += url.GetPath();
    connection::ProxyResult result = resolver.ResolveProxy(target, true);
    m_lastProxyResult = result;
    if (result == connection::PROXY_FAILED)
        return wxString();
    wxString address;
    result = resolver.GetProxyAddress(address);
    m_lastProxyResult = result;
    // An answer other than PROXY_OK gives an empty string, which Send takes as a direct
    // connection.
    return result == connection::PROXY_OK ? address : wxString();
}

bool AnalyticsHttpSender::Send(const wxString& url)
{
    const wxURI uri(url);
    if (!uri.HasScheme() || !uri.HasServer())
        return false;
    // Hits are plain HTTP.
    if (uri.GetScheme().Lower() != "http")
        return false;
    m_deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kTimeoutMs);

    if (m_proxy.empty() && m_lastProxyResult < 0)
        m_proxy = ResolveProxy(uri);
    else if (m_url && m_url->GetServer() != uri.GetServer())
        m_proxy = ResolveProxy(uri);
    // Remembered before the exchange, so a hit that fails still counts as the last address and the
    // next one to the same server keeps the proxy.
    m_url.reset(new wxURI(uri));

    platform::ProxyEntry proxy;
    if (!m_proxy.empty() &&
        !platform::ParseProxyAddress("http://" + std::string(m_proxy.utf8_str()), platform::ProxyType::HTTP, proxy))
        return false;

    const platform::UrlParts parts = platform::ParseUrl(std::string(url.utf8_str()));
    if (!parts.valid)
        return false;
    platform::HttpMessage message;
    message.url = parts.normalized;
    message.headers = {
        {"User-Agent", std::string((m_userAgent.empty() ? wxString("Google Analytics Tracker") : m_userAgent).utf8_str())},
        {"Content-type", "application/x-www-form-urlencoded"}};
    platform::HttpPullStream stream(message);
    stream.SetProxy(proxy);
    // If the proxy look-up took 1200 ms, about 3800 of the 5000 are left here.
    const long left = RemainingMs();
    if (left == 0)
        return false;
    platform::HttpStreamLimits limits;
    // Opening and reading each get the whole remainder, which could add up to twice the time; the
    // cancelled callback below ties both to the one deadline.
    limits.openTimeoutMs = left;
    limits.readTimeoutMs = left;
    const std::chrono::steady_clock::time_point deadline = m_deadline;
    limits.cancelled = [deadline] { return std::chrono::steady_clock::now() >= deadline; };
    stream.SetLimits(limits);
    if (!stream.Open())
        return false;
    const long status = stream.GetResponseStatusCode();
    if (status < 200 || status > 299)
        return false;

    size_t received = 0;
    char piece[4096];
    for (;;)
    {
        // A negative count is a failure and zero is the end of the body; the bytes themselves are
        // only counted, then overwritten by the next piece.
        const long got = stream.Read(piece, sizeof piece);
        if (got < 0)
            return false;
        if (got == 0)
            break;
        received += static_cast<size_t>(got);
        if (received > kMaxBody)
            return false;
    }
    // A connection closed early ends the stream too: the announced length tells.
    const std::optional<std::string> announced = stream.GetResponseHeader("Content-Length");
    if (announced && std::strtoull(announced->c_str(), nullptr, 10) != received)
        return false;
    return received > 0;
}

} // namespace analytics
