#pragma once

#include "connection/IConnectionManager.h"
#include "platform/ProxySettings.h"

#include <wx/event.h>
#include <wx/string.h>
#include <wx/thread.h>

#include <atomic>
#include <cstdint>
#include <memory>

class IConnectionListener;
class MacHttpRequestDownload;

enum MacHttpManagerFlags
{
    HTTP_MANAGER_INITIALIZED = 0x1,
    HTTP_MANAGER_DOWNLOADING = 0x8,
    HTTP_MANAGER_CONNECTED = 0x10,
    HTTP_MANAGER_ASYNC_REQUEST = 0x20,
    HTTP_MANAGER_CONNECTING = 0x80,
    HTTP_MANAGER_FORCE_RECONNECT = 0x100
};

// The network manager: checks and caches the target, keeps the state flags, turns
// asynchronous requests into events to itself and forwards download events to the
// one registered listener.
class MacHttpManager : public wxEvtHandler, public IConnectionManager
{
public:
    MacHttpManager();
    ~MacHttpManager() override;

    ConnectionResult Initialize() override;
    void SetForceReconnect(bool on) override;
    ConnectionResult Reserved() override;
    ConnectionResult ConnectUsingProxy(const wxString& url, bool asynchronous) override;
    ConnectionResult DownloadFile(const wxString& url, const wxString& destination, uint64_t progressStep,
                                  bool asynchronous) override;
    ConnectionResult CancelDownload() override;
    bool IsDownloading() override;
    void SetListener(IConnectionListener* listener) override;
    void RemoveListener(IConnectionListener* listener) override;
    void NotifyConnect(ConnectionEventType type, ConnectionResult status) override;
    void CancelAndWait() override;

    bool UpdateConnectionTarget(const wxString& url, ConnectionResult& result);
    void PostThreadEvent(int id, const wxString& text, int value, long extraLong);
    void NotifyDownload(ConnectionEventType type, uint64_t current, uint64_t total, ConnectionResult status);
    const platform::ProxySettings* GetProxySettings() const { return m_proxySettings.get(); }
    int GetFlags() const { return m_flags; }
    IConnectionListener* GetListener() const { return m_listener; }

private:
    // Events queued before the exit hook ended a download are left unhandled.
    bool IsStale(const wxThreadEvent& event) const;
    void OnRequestEvent(wxThreadEvent& event);
    ConnectionResult StartDownload(const wxString& destination, uint64_t progressStep);
    void OnRequestCompleteEvent(wxThreadEvent& event);

    // Read by the exit hook while a synchronous download runs on another thread.
    std::atomic<int> m_flags{0};
    IConnectionListener* m_listener = nullptr;
    bool m_hasTarget = false;
    wxString m_targetScheme;
    wxString m_targetHost;
    int m_targetPort = 80;
    wxString m_url;
    std::unique_ptr<MacHttpRequestDownload> m_download;
    wxCriticalSection m_downloadLock; // replacing the download object vs the exit hook
    std::unique_ptr<platform::ProxySettings> m_proxySettings;
    bool m_cancelPending = false;
    unsigned m_generation = 0;

    wxDECLARE_EVENT_TABLE();
};
