/*
 * Runs one download at a time for one registered listener, with its state held in bit flags. An
 * asynchronous DownloadFile only queues an event to the manager itself; the handler then creates
 * the download object, whose events come back through NotifyDownload and end with
 * ID_HTTP_REQUEST_COMPLETE, which deletes the object and clears the flags. A synchronous call runs
 * the same StartDownload directly and blocks until the worker is done. Initialize must come before
 * DownloadFile. Queued events carry a generation number, so that CancelAndWait can make those
 * still waiting stale.
 */
#include "connection/MacHttpManager.h"

#include "log/LogHelper.h"
#include "connection/HttpThreadEvents.h"
#include "connection/IConnectionListener.h"
#include "connection/MacHttpRequestDownload.h"
#include "platform/UrlParts.h"

#include <wx/stopwatch.h>
#include <wx/utils.h>

namespace {
const char* const kModule = "MacHttpManager";
}

wxBEGIN_EVENT_TABLE(MacHttpManager, wxEvtHandler)
    EVT_THREAD(ID_HTTP_REQUEST, MacHttpManager::OnRequestEvent)
    EVT_THREAD(ID_HTTP_REQUEST_COMPLETE, MacHttpManager::OnRequestCompleteEvent)
wxEND_EVENT_TABLE()

IConnectionManager* CreatePlatformConnectionManager()
{
    return new MacHttpManager();
}

MacHttpManager::MacHttpManager() : m_proxySettings(new platform::ProxySettings(platform::ReadSystemProxySettings()))
{
}

MacHttpManager::~MacHttpManager()
{
    LogFuncTracer tracer(kModule, wxLOG_Trace, "~MacHttpManager");
    // The download's worker reads the proxy settings until it is joined.
    m_download.reset();
    m_proxySettings.reset();
}

ConnectionResult MacHttpManager::Initialize()
{
    if (m_flags & HTTP_MANAGER_INITIALIZED)
        return CM_ALREADY_INITIALIZED;
    m_flags |= HTTP_MANAGER_INITIALIZED;
    return CM_OK;
}

void MacHttpManager::SetForceReconnect(bool on)
{
    if (on)
        m_flags |= HTTP_MANAGER_FORCE_RECONNECT;
    else
        m_flags &= ~HTTP_MANAGER_FORCE_RECONNECT;
}

ConnectionResult MacHttpManager::Reserved()
{
    return CM_NOT_SUPPORTED;
}

// Checks the URL and remembers its scheme, host and port. A URL that does not parse, is not HTTP
// or HTTPS, or has no host gives CM_BAD_URL and leaves the remembered target as it was. The
// returned bool tells whether the target is unchanged; DownloadFile looks only at the result.
bool MacHttpManager::UpdateConnectionTarget(const wxString& url, ConnectionResult& result)
{
    result = CM_OK;
    const platform::UrlParts parts = platform::ParseUrl(std::string(url.utf8_str()));
    if (!parts.valid)
    {
        result = CM_BAD_URL;
        return false;
    }
    const wxString scheme = wxString::FromUTF8(parts.scheme.c_str());
    const wxString host = wxString::FromUTF8(parts.host.c_str());
    if ((scheme.CmpNoCase("HTTP") != 0 && scheme.CmpNoCase("HTTPS") != 0) || host.empty())
    {
        result = CM_BAD_URL;
        return false;
    }
    const int port = parts.port > 0 ? parts.port : 80;
    bool same = (m_flags & HTTP_MANAGER_CONNECTED) && !(m_flags & HTTP_MANAGER_FORCE_RECONNECT);
    if (same && m_hasTarget)
        same = host.CmpNoCase(m_targetHost) == 0 && scheme.CmpNoCase(m_targetScheme) == 0;
    same = same && port == m_targetPort;
    m_hasTarget = true;
    m_targetHost = host;
    m_targetScheme = scheme;
    m_targetPort = port;
    return same;
}

ConnectionResult MacHttpManager::DownloadFile(const wxString& url, const wxString& destination, uint64_t progressStep,
                                              bool asynchronous)
{
    LogFuncTracer tracer(kModule, wxLOG_Trace, "DownloadFile");
    if (!(m_flags & HTTP_MANAGER_INITIALIZED))
    {
        tracer.Log(wxLOG_Error, "MacHttpmanager not initialized");
        return CM_NOT_INITIALIZED;
    }
    // A pending cancel refuses new work too, because its queued event would otherwise hit the next
    // download.
    if ((m_flags & HTTP_MANAGER_DOWNLOADING) || m_cancelPending)
        return CM_BUSY;
    ConnectionResult result = CM_OK;
    UpdateConnectionTarget(url, result);
    if (result == CM_BAD_URL)
        return result;
    m_url = url;
    // Set before the event is queued, so a second call made before the event loop runs gets
    // CM_BUSY.
    m_flags |= HTTP_MANAGER_DOWNLOADING;
    if (asynchronous)
    {
        m_flags |= HTTP_MANAGER_DOWNLOADING | HTTP_MANAGER_ASYNC_REQUEST;
        // The event carries the destination and the progress step; the URL waits in m_url, which
        // the busy check keeps unchanged meanwhile.
        PostThreadEvent(ID_HTTP_REQUEST, destination, REQUEST_DOWNLOAD, static_cast<long>(progressStep));
        return CM_OK;
    }
    // With this flag off NotifyDownload drops everything, so a synchronous caller learns the
    // outcome from the return value alone.
    m_flags &= ~HTTP_MANAGER_ASYNC_REQUEST;
    result = StartDownload(destination, 0);
    // No completion event comes for a synchronous download, so the flag is cleared here; the
    // finished object stays until the next start, CancelAndWait or the destructor.
    m_flags &= ~HTTP_MANAGER_DOWNLOADING;
    return result;
}

ConnectionResult MacHttpManager::StartDownload(const wxString& destination, uint64_t progressStep)
{
    MacHttpRequestDownload* download = nullptr;
    {
        // Deleting the old object joins its worker. The lock covers only the swap: a synchronous
        // start blocks below, and CancelAndWait must be able to take the lock during that time.
        wxCriticalSectionLocker lock(m_downloadLock);
        m_download.reset();
        m_download.reset(download = new MacHttpRequestDownload(this));
    }
    const bool asynchronous = (m_flags & HTTP_MANAGER_ASYNC_REQUEST) != 0;
    const ConnectionResult result = download->StartDownloadFile(m_url, destination, asynchronous, progressStep);
    if (asynchronous && result != CM_OK)
    {
        // The listener waits for an end: tell it this download ended before it began.
        NotifyDownload(DOWNLOAD_FINISHED, 0, 0, result);
        // Cleared after the notification, which is forwarded only while the asynchronous flag is
        // set.
        m_flags &= ~(HTTP_MANAGER_DOWNLOADING | HTTP_MANAGER_ASYNC_REQUEST);
        m_cancelPending = false;
        wxCriticalSectionLocker lock(m_downloadLock);
        m_download.reset();
    }
    return result;
}

ConnectionResult MacHttpManager::CancelDownload()
{
    if (!(m_flags & HTTP_MANAGER_ASYNC_REQUEST))
        return CM_NOT_SUPPORTED;
    if (!IsDownloading())
        return CM_OK;
    if (m_cancelPending)
        return CM_BUSY;
    // Stays set until the completion event, a failed start or CancelAndWait clears it. The cancel
    // is queued behind the download request, so that request is handled first.
    m_cancelPending = true;
    PostThreadEvent(ID_HTTP_REQUEST, wxString(), REQUEST_CANCEL, 0);
    return CM_OK;
}

void MacHttpManager::CancelAndWait()
{
    LogFuncTracer tracer(kModule, wxLOG_Trace, "CancelAndWait");
    const bool asynchronous = (m_flags & HTTP_MANAGER_ASYNC_REQUEST) != 0;
    {
        wxCriticalSectionLocker lock(m_downloadLock);
        if (!IsDownloading())
        {
            // The last download's worker has ended but is still a joinable thread of
            // the toolkit: join it now, while the toolkit's threads still work, not
            // from the process-exit destruction of this manager.
            m_download.reset();
            return;
        }
        // A synchronous download is marked as running but has no object yet, so there is nothing
        // to cancel.
        if (!m_download && !asynchronous)
            return;
        if (m_download)
            m_download->CancelDownload();
        if (asynchronous)
        {
            // A request still queued goes stale with the generation count below.
            // Joins the worker; its queued events go with the object.
            m_download.reset();
        }
    }
    if (asynchronous)
    {
        // Events already queued hold the old number: one posted under 0 no longer matches 1, and
        // its handler returns without starting or clearing anything.
        ++m_generation;
        m_flags &= ~(HTTP_MANAGER_DOWNLOADING | HTTP_MANAGER_ASYNC_REQUEST);
        m_cancelPending = false;
        return;
    }
    // A synchronous download belongs to the thread that waits for it: the cancel
    // ends it within one wait for data; wait for that, within the idle limit.
    wxStopWatch watch;
    // The flag is cleared by the thread inside DownloadFile, so it is polled here every 10 ms.
    while (IsDownloading() && watch.TimeInMicro().GetValue() < MacHttpRequestDownload::IdleTimeoutMicroseconds())
        wxMilliSleep(10);
}

bool MacHttpManager::IsDownloading()
{
    return (m_flags & HTTP_MANAGER_DOWNLOADING) != 0;
}

void MacHttpManager::SetListener(IConnectionListener* listener)
{
    if (listener)
        m_listener = listener;
}

void MacHttpManager::RemoveListener(IConnectionListener* listener)
{
    // Only the current listener can unregister, so one that was replaced earlier does not remove
    // its successor.
    if (m_listener == listener)
        m_listener = nullptr;
}

void MacHttpManager::NotifyConnect(ConnectionEventType type, ConnectionResult status)
{
    if ((type == 0 || type == 1) && (m_flags & HTTP_MANAGER_ASYNC_REQUEST) && m_listener)
        m_listener->OnConnecting(type, status);
}

void MacHttpManager::NotifyDownload(ConnectionEventType type, uint64_t current, uint64_t total,
                                    ConnectionResult status)
{
    // Lets through the download events, values 2 to 5; CONNECT_STATUS is dropped.
    if ((m_flags & HTTP_MANAGER_ASYNC_REQUEST) && m_listener && type >= DOWNLOAD_STARTED &&
        type <= DOWNLOAD_FINISHED)
        m_listener->OnDownloading(type, current, total, status);
}

void MacHttpManager::PostThreadEvent(int id, const wxString& text, int value, long extraLong)
{
    wxThreadEvent* event = new wxThreadEvent(wxEVT_THREAD, id);
    event->SetInt(value);
    event->SetExtraLong(extraLong);
    event->SetString(text.Clone());
    event->SetPayload(m_generation);
    QueueEvent(event);
}

bool MacHttpManager::IsStale(const wxThreadEvent& event) const
{
    // The payload must be read as unsigned, the type PostThreadEvent stored.
    return event.GetPayload<unsigned>() != m_generation;
}

void MacHttpManager::OnRequestEvent(wxThreadEvent& event)
{
    if (IsStale(event))
        return;
    switch (event.GetInt())
    {
    case REQUEST_DOWNLOAD:
        StartDownload(event.GetString(), static_cast<uint64_t>(event.GetExtraLong()));
        break;
    case REQUEST_CANCEL:
    {
        // The download may have failed to start before this event arrived, hence the null test.
        wxCriticalSectionLocker lock(m_downloadLock);
        if (m_download)
            m_download->CancelDownload();
        break;
    }
    default:
        break;
    }
}

void MacHttpManager::OnRequestCompleteEvent(wxThreadEvent& event)
{
    if (IsStale(event))
        return;
    LogFuncTracer tracer(kModule, wxLOG_Trace, "OnRequestCompleteEvent");
    // Only downloads complete: the connect path is not offered.
    tracer.Log(wxLOG_Info, "Received Request complete for Download");
    if (event.GetExtraLong() != 0 && !event.GetString().empty())
        tracer.Log(wxLOG_Error, "Download status : %s", event.GetString());
    if (m_flags & HTTP_MANAGER_DOWNLOADING)
    {
        // The worker has already posted its last event, so the join in this reset waits only for
        // its closing steps.
        wxCriticalSectionLocker lock(m_downloadLock);
        m_download.reset();
    }
    // Whatever ended the download answers a pending cancel: a late Cancel must not
    // block every later download.
    m_cancelPending = false;
    m_flags &= ~(HTTP_MANAGER_DOWNLOADING | HTTP_MANAGER_ASYNC_REQUEST);
}

ConnectionResult MacHttpManager::ConnectUsingProxy(const wxString& /*url*/, bool /*asynchronous*/)
{
    // Nothing in the installer connects without downloading; the path is not offered.
    return CM_NOT_SUPPORTED;
}
