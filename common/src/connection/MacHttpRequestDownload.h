#pragma once

#include "connection/ConnectionResult.h"

#include <wx/event.h>
#include <wx/string.h>
#include <wx/thread.h>

#include <cstdint>
#include <memory>

class MacHttpManager;
class MacHttpRequest;

// One file download on a worker thread, reported through thread events that the main
// thread turns into listener calls (or, in synchronous mode, a semaphore).
class MacHttpRequestDownload : public wxEvtHandler, public wxThreadHelper
{
public:
    explicit MacHttpRequestDownload(MacHttpManager* owner);
    ~MacHttpRequestDownload() override;

    ConnectionResult StartDownloadFile(const wxString& url, const wxString& destination, bool asynchronous,
                                       uint64_t progressStep);
    void CancelDownload();
    void StopDownloadThread();

    // The body's idle limit in microseconds (30,001,000). Test-only override; 0
    // restores the real value. It also bounds the wait for the response headers.
    static void SetIdleTimeoutForTesting(long long microseconds);
    static long long IdleTimeoutMicroseconds();

    // The MD5 (lower-case hex) of the bytes the last complete download into this file
    // wrote, hashed as they arrived; empty when this process made no such download.
    static wxString DownloadedMd5(const wxString& destination);

protected:
    wxThread::ExitCode Entry() override;

private:
    // The thread body's work: open, read, and the outcome for the listener (status)
    // and for the owner (result).
    bool RunTransfer(int& status, int& result, wxString& message);
    bool OpenReadStream(MacHttpRequest* request);
    bool DoStartDownload(MacHttpRequest* request, const wxString& destination, bool asynchronous, bool& cancelled);
    ConnectionResult DiagnoseNetworkStatus(MacHttpRequest* request, wxString& message);
    void PostThreadEvent(int id, int value, long extraLong, const wxString& text);
    void PostThreadEvent(int id, int value);
    void OnThreadEvent(wxThreadEvent& event);
    bool IsCancelRequested();
    bool StopRequested();

    uint64_t m_progressStep = 0;
    uint64_t m_lastForwarded = 0;
    wxString m_url;
    wxString m_destination;
    std::unique_ptr<MacHttpRequest> m_request;
    wxCriticalSection m_cancelLock;
    bool m_cancelled = false;
    bool m_timedOut = false;
    bool m_stopRequested = false;
    wxCriticalSection m_progressLock;
    uint64_t m_totalSize = 0;
    uint64_t m_bytesReceived = 0;
    MacHttpManager* m_owner;
    bool m_asynchronous = true;
    wxSemaphore m_done;
    int m_result = CM_OK;
    bool m_threadStarted = false;

    wxDECLARE_EVENT_TABLE();
};
