#pragma once

#include "connection/MacHttpHandle.h"
#include "platform/HttpPullStream.h"
#include "platform/ProxySettings.h"

#include <wx/string.h>
#include <wx/thread.h>

#include <cstdint>
#include <memory>
#include <optional>

// An HTTP request message with its fixed headers and a lazily created read stream.
class MacHttpRequest : public MacHttpHandle
{
public:
    MacHttpRequest() = default;
    ~MacHttpRequest() override;

    MacHttpRequest(const MacHttpRequest&) = delete;
    MacHttpRequest& operator=(const MacHttpRequest&) = delete;

    bool Initialize(const wxString& url, const wxString* body = nullptr, const wxString* method = nullptr,
                    const wxString* headerName = nullptr, const wxString* headerValue = nullptr);

    platform::HttpPullStream* GetReadStream();
    bool Open();
    void Close();
    void CloseAndRelease();
    // Frees the stream's transfer but keeps its outcome (see HttpPullStream).
    void ReleaseTransfer();
    bool ReopenWithRedirect();

    static bool GetResponseStatusCode(platform::HttpPullStream* stream, long& code);
    static std::optional<wxString> GetResponseHeaderValue(platform::HttpPullStream* stream, const wxString& name);
    static bool GetContentLength(platform::HttpPullStream* stream, uint64_t& value);
    wxString GetStreamError();
    wxString GetStreamFailureReason();

    // The system settings for the stream (resolved per URL when it opens).
    bool ApplyProxySettings(const platform::ProxySettings* settings);
    // One explicit proxy candidate for the stream.
    bool ApplyProxy(const platform::ProxyEntry& entry);
    bool SetAutoRedirect(bool on);
    // Bounds and cancel test for the stream's waits (kept for later streams too).
    void SetLimits(const platform::HttpStreamLimits& limits);

    bool IsInitialized() const { return m_initialized; }

private:
    void ApplyKeptSettings();

    wxString m_url;
    std::unique_ptr<platform::HttpPullStream> m_stream;
    wxCriticalSection m_streamLock;
    bool m_initialized = false;
    bool m_streamCreated = false;
    bool m_streamOpened = false;

    std::optional<platform::ProxySettings> m_proxySettings;
    std::optional<platform::ProxyEntry> m_proxy;
    std::optional<platform::HttpStreamLimits> m_limits;
};
