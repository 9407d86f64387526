#include "analytics/AnalyticsHttpSender.h"

#include "connection/ProxyResolver.h"

#include <wx/mstream.h>
#include <wx/protocol/http.h>
#include <wx/url.h>

namespace analytics {
namespace {

// The toolkit's URL object with two corrections: it never picks a proxy out of the
// environment by itself (the proxy comes from the resolver alone), and a request
// through a proxy keeps the target's port.
class HitUrl : public wxURL
{
public:
    explicit HitUrl(const wxURI& uri) : wxURL(WithoutDefaultProxy(uri)) {}

    void UseProxy(const wxString& address)
    {
        SetProxy(address);
        if (m_useProxy && HasPort())
            m_url = m_scheme + "://" + m_server + ":" + m_port;
    }

private:
    static const wxURI& WithoutDefaultProxy(const wxURI& uri)
    {
        ms_useDefaultProxy = false;
        if (ms_proxyDefault)
            SetDefaultProxy(wxString());
        return uri;
    }
};

} // namespace

AnalyticsHttpSender::AnalyticsHttpSender() : m_lastProxyResult(-1)
{
}

AnalyticsHttpSender::~AnalyticsHttpSender() = default;

void AnalyticsHttpSender::SetUserAgent(const wxString& userAgent)
{
    m_userAgent = userAgent;
}

wxString AnalyticsHttpSender::ResolveProxy(const wxURI& url)
{
    connection::ProxyResolver resolver;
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
    return result == connection::PROXY_OK ? address : wxString();
}

bool AnalyticsHttpSender::Send(const wxString& url)
{
    const wxURI uri(url);
    if (!uri.HasScheme() || !uri.HasServer())
        return false;

    if (m_proxy.empty() && m_lastProxyResult < 0)
        m_proxy = ResolveProxy(uri);
    else if (m_url && m_url->GetServer() != uri.GetServer())
        m_proxy = ResolveProxy(uri);

    // A fresh URL object per hit: reassigning one that went through a proxy would
    // leave the proxy's connection behind.
    std::unique_ptr<HitUrl> hit(new HitUrl(uri));
    HitUrl* current = hit.get();
    m_url = std::move(hit);
    if (!current->IsOk())
        return false;
    if (!m_proxy.empty())
        current->UseProxy(m_proxy);

    if (wxHTTP* http = wxDynamicCast(&current->GetProtocol(), wxHTTP))
    {
        http->SetHeader("User-Agent", m_userAgent.empty() ? wxString("Google Analytics Tracker") : m_userAgent);
        http->SetHeader("Content-type", "application/x-www-form-urlencoded");
        http->SetTimeout(kTimeoutSeconds);
    }

    wxInputStream* in = current->GetInputStream();
    if (!in)
        return false;
    bool received = false;
    if (in->IsOk())
    {
        wxMemoryOutputStream body;
        in->Read(body);
        received = in->GetLastError() == wxSTREAM_EOF && body.GetLength() > 0;
        // The toolkit reports a connection closed early as the end of the stream; a
        // body shorter than announced is not a hit that arrived.
        wxHTTP* http = wxDynamicCast(&current->GetProtocol(), wxHTTP);
        unsigned long announced = 0;
        if (received && http && http->GetHeader("Content-Length").ToULong(&announced))
            received = static_cast<unsigned long>(body.GetLength()) == announced;
    }
    delete in;
    return received;
}

} // namespace analytics
