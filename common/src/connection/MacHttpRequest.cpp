/*
 * Builds an HTTP request message and creates a pull stream from it on first use. Initialize must
 * succeed before GetReadStream can make a stream, and proxy and redirect settings need that stream
 * to exist. Proxy choice and limits are also kept in the object, so the second stream made by
 * ReopenWithRedirect gets them again. The stream stays owned here: a pointer from GetReadStream is
 * dead after CloseAndRelease.
 */
#include "connection/MacHttpRequest.h"

#include "platform/UrlParts.h"

#include <cerrno>
#include <cstdlib>

MacHttpRequest::~MacHttpRequest()
{
    CloseAndRelease();
}

// Null pointers select defaults: empty body, GET and no extra header, which needs both its name
// and its value. An invalid URL or an empty method returns false without setting m_initialized.
bool MacHttpRequest::Initialize(const wxString& url, const wxString* body, const wxString* method,
                                const wxString* headerName, const wxString* headerValue)
{
    // URLs are UTF-8 whatever the C library's locale says.
    const platform::UrlParts parts = platform::ParseUrl(std::string(url.utf8_str()));
    if (url.empty() || !parts.valid)
        return false;
    m_url = url;
    // Starts from a fresh message, since the headers below are appended and would pile up on a
    // second call.
    m_message = platform::HttpMessage();
    m_message.url = parts.normalized;
    m_message.body = body ? std::string(body->utf8_str()) : std::string();
    m_message.method = method ? std::string(method->utf8_str()) : std::string("GET");
    if (m_message.method.empty())
        return false;
    if (headerName && headerValue)
        m_message.headers.emplace_back(std::string(headerName->utf8_str()), std::string(headerValue->utf8_str()));
    m_message.headers.emplace_back("Accept-Encoding", "peerdist");
    m_message.headers.emplace_back("Proxy-Connection", "Keep-Alive");
    m_message.headers.emplace_back("X-P2P-PeerDist", "Version=1.0");
    m_message.headers.emplace_back("User-Agent", "Tessel Installer");
    m_initialized = true;
    return true;
}

platform::HttpPullStream* MacHttpRequest::GetReadStream()
{
    wxCriticalSectionLocker lock(m_streamLock);
    if (!m_stream && m_initialized)
    {
        m_stream.reset(new platform::HttpPullStream(m_message));
        m_streamCreated = true;
        m_streamOpened = false;
        // Limits set before the stream existed reach it here, ahead of its opening.
        if (m_limits)
            m_stream->SetLimits(*m_limits);
    }
    return m_stream.get();
}

bool MacHttpRequest::Open()
{
    platform::HttpPullStream* stream = GetReadStream();
    if (!stream)
        return false;
    wxCriticalSectionLocker lock(m_streamLock);
    // Only a stream that was never opened is opened, so a repeated call does not send the request
    // twice. True for any other state does not mean a usable response; the caller checks the
    // status code.
    if (stream->GetStatus() != platform::HttpStreamStatus::NotOpen)
        return true;
    const bool opened = stream->Open();
    m_streamOpened = true;
    return opened;
}

void MacHttpRequest::Close()
{
    wxCriticalSectionLocker lock(m_streamLock);
    // A stream in another status, such as AtEnd, is left as it is.
    if (m_stream && m_stream->GetStatus() == platform::HttpStreamStatus::Open)
        m_stream->Close();
}

void MacHttpRequest::CloseAndRelease()
{
    Close();
    wxCriticalSectionLocker lock(m_streamLock);
    m_stream.reset();
    m_streamCreated = false;
    m_streamOpened = false;
}

void MacHttpRequest::ReleaseTransfer()
{
    wxCriticalSectionLocker lock(m_streamLock);
    if (m_stream)
        m_stream->ReleaseTransfer();
}

// The caller must hold m_streamLock. At most one of the two settings is present, because
// ApplyProxySettings and ApplyProxy each clear the other.
void MacHttpRequest::ApplyKeptSettings()
{
    if (!m_stream)
        return;
    if (m_proxySettings)
        m_stream->SetProxySettings(*m_proxySettings);
    else if (m_proxy)
        m_stream->SetProxy(*m_proxy);
}

// Replaces the stream with a new, unopened one for the same message that follows redirects by
// itself; the caller must still call Open.
bool MacHttpRequest::ReopenWithRedirect()
{
    {
        wxCriticalSectionLocker lock(m_streamLock);
        if (!m_stream)
            return false;
    }
    // The old stream has to go first, or GetReadStream would hand it out again.
    CloseAndRelease();
    if (!GetReadStream())
        return false;
    wxCriticalSectionLocker lock(m_streamLock);
    // The redirected stream goes the same way as the first one: the proxy is kept.
    ApplyKeptSettings();
    m_stream->SetAutoRedirect(true);
    return true;
}

// Gives false and leaves the code untouched when there is no stream, no response header yet, or a
// stream error.
bool MacHttpRequest::GetResponseStatusCode(platform::HttpPullStream* stream, long& code)
{
    if (!stream || stream->HasError() || !stream->HasResponseHeader())
        return false;
    code = stream->GetResponseStatusCode();
    return true;
}

std::optional<wxString> MacHttpRequest::GetResponseHeaderValue(platform::HttpPullStream* stream,
                                                               const wxString& name)
{
    if (!stream || stream->HasError() || !stream->HasResponseHeader())
        return std::nullopt;
    const std::optional<std::string> value = stream->GetResponseHeader(std::string(name.utf8_str()));
    if (!value)
        return std::nullopt;
    return wxString::FromUTF8(value->c_str());
}

bool MacHttpRequest::GetContentLength(platform::HttpPullStream* stream, uint64_t& value)
{
    const std::optional<wxString> header = GetResponseHeaderValue(stream, "Content-Length");
    // With a transfer coding the length is unknown until the coding ends the body.
    if (!header || GetResponseHeaderValue(stream, "Transfer-Encoding"))
        return false;
    // 64-bit: packages above 2 GiB are sized like any other.
    const std::string text(header->Strip(wxString::both).utf8_str());
    // Digits only, because strtoull would accept a sign and wrap a negative number. After
    // stripping, " 1048576 " gives 1048576, while "-5", "12a" and an empty value count as no
    // length.
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    // strtoull sets errno only on failure, so an old ERANGE must be cleared before the call to
    // tell an overflow apart.
    errno = 0;
    const unsigned long long parsed = std::strtoull(text.c_str(), nullptr, 10);
    if (errno == ERANGE)
        return false;
    value = parsed;
    return true;
}

wxString MacHttpRequest::GetStreamError()
{
    wxCriticalSectionLocker lock(m_streamLock);
    if (!m_stream || !m_stream->HasError())
        return wxString();
    return wxString::FromUTF8(m_stream->GetError().description.c_str());
}

wxString MacHttpRequest::GetStreamFailureReason()
{
    wxCriticalSectionLocker lock(m_streamLock);
    if (!m_stream || !m_stream->HasError())
        return wxString();
    return wxString::FromUTF8(m_stream->GetError().failureReason.c_str());
}

// Needs an existing stream: call GetReadStream first, or the settings are neither applied nor
// kept.
bool MacHttpRequest::ApplyProxySettings(const platform::ProxySettings* settings)
{
    wxCriticalSectionLocker lock(m_streamLock);
    if (!settings || !m_stream)
        return false;
    m_proxySettings = *settings;
    m_proxy.reset();
    ApplyKeptSettings();
    return true;
}

bool MacHttpRequest::ApplyProxy(const platform::ProxyEntry& entry)
{
    wxCriticalSectionLocker lock(m_streamLock);
    if (!m_stream)
        return false;
    m_proxy = entry;
    m_proxySettings.reset();
    ApplyKeptSettings();
    return true;
}

// Applies to the current stream only; unlike proxy and limits it is not kept for a later one.
bool MacHttpRequest::SetAutoRedirect(bool on)
{
    wxCriticalSectionLocker lock(m_streamLock);
    if (!m_stream)
        return false;
    m_stream->SetAutoRedirect(on);
    return true;
}

void MacHttpRequest::SetLimits(const platform::HttpStreamLimits& limits)
{
    wxCriticalSectionLocker lock(m_streamLock);
    // Kept even without a stream, so limits may be set before the first GetReadStream.
    m_limits = limits;
    if (m_stream)
        m_stream->SetLimits(limits);
}
