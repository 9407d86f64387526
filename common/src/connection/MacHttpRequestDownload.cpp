/*
 * Fetches one URL into a new file on a joinable worker thread and reports to its owner through
 * thread events. StartDownloadFile resets the state and starts Entry, which calls RunTransfer to
 * open the stream, copy the body while hashing it, and turn a failure into result codes. Byte
 * counters are shared under m_progressLock, and cancel, stop and time-out flags under
 * m_cancelLock. The worker queues events to this object, and OnThreadEvent passes them on to the
 * owner. A synchronous caller gets no events and waits on m_done instead.
 */
#include "connection/MacHttpRequestDownload.h"

#include "platform/FileIo.h"
#include "platform/FileOpen.h"
#include "log/LogHelper.h"
#include "connection/HttpThreadEvents.h"
#include "connection/MacHttpManager.h"
#include "connection/MacHttpRequest.h"
#include "platform/Digest.h"
#include "platform/Reachability.h"
#include "platform/UrlParts.h"

#include <wx/stopwatch.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <algorithm>
#include <exception>
#include <map>
#include <memory>

namespace {

const char* const kModule = "MacHttpDownload";
// Holds 64 full reads of kReadSize.
constexpr size_t kWriteBufferSize = 4194304;
constexpr size_t kReadSize = 65536;
// Converted to microseconds, the unit in which the stop watch is read.
constexpr long long kIdleTimeoutMicroseconds = platform::kHttpIdleTimeoutMs * 1000LL;
// With no data arriving, this is about the longest a cancel goes unnoticed by the copy loop.
constexpr long kDataWaitMs = 500;

std::atomic<long long> g_idleTimeoutOverride{0};

wxCriticalSection g_digestLock;
// Outlives the download objects, so a digest can still be asked for after its download was
// deleted. The key is the destination exactly as it was passed in.
std::map<wxString, wxString> g_digests; // by destination file

// An empty digest removes the entry, which is how a new download forgets the result of an earlier
// one to the same file.
void StoreDigest(const wxString& destination, const wxString& digest)
{
    wxCriticalSectionLocker lock(g_digestLock);
    if (digest.empty())
        g_digests.erase(destination);
    else
        g_digests[destination] = digest;
}

} // namespace

wxBEGIN_EVENT_TABLE(MacHttpRequestDownload, wxEvtHandler)
    EVT_THREAD(wxID_ANY, MacHttpRequestDownload::OnThreadEvent)
wxEND_EVENT_TABLE()

MacHttpRequestDownload::MacHttpRequestDownload(MacHttpManager* owner) : m_owner(owner), m_done(0, 1)
{
}

MacHttpRequestDownload::~MacHttpRequestDownload()
{
    LogFuncTracer tracer(kModule, wxLOG_Trace, "~MacHttpRequestDownload");
    // The stop flag goes first, so that the join below does not wait for the rest of the transfer.
    StopDownloadThread();
    // The thread uses this object until it leaves its body: join it first.
    if (m_threadStarted && GetThread())
        GetThread()->Wait();
    m_request.reset();
}

void MacHttpRequestDownload::SetIdleTimeoutForTesting(long long microseconds)
{
    g_idleTimeoutOverride = microseconds;
}

// Gives an empty string unless the last download to this destination completed and was hashed
// without error.
wxString MacHttpRequestDownload::DownloadedMd5(const wxString& destination)
{
    wxCriticalSectionLocker lock(g_digestLock);
    auto found = g_digests.find(destination);
    return found == g_digests.end() ? wxString() : found->second;
}

long long MacHttpRequestDownload::IdleTimeoutMicroseconds()
{
    // Zero or a negative override means the built-in limit applies.
    const long long overridden = g_idleTimeoutOverride;
    return overridden > 0 ? overridden : kIdleTimeoutMicroseconds;
}

// For an asynchronous call CM_OK means only that the worker runs; the outcome comes later in
// events. A synchronous call returns the outcome itself. Failures before the worker runs are
// returned directly in both cases and post no event.
ConnectionResult MacHttpRequestDownload::StartDownloadFile(const wxString& url, const wxString& destination,
                                                           bool asynchronous, uint64_t progressStep)
{
    LogFuncTracer tracer(kModule, wxLOG_Trace, __FILE__, "StartDownloadFile", __LINE__);
    if (GetThread() && GetThread()->IsRunning())
    {
        tracer.Log(wxLOG_Error, "Thread already running");
        return CM_BUSY;
    }
    m_asynchronous = asynchronous;
    if (!platform::ParseUrl(std::string(url.utf8_str())).valid)
        return CM_BAD_URL;
    m_url = url;
    m_destination = destination;
    {
        wxCriticalSectionLocker cancelLock(m_cancelLock);
        m_cancelled = false;
        m_timedOut = false;
    }
    {
        wxCriticalSectionLocker progressLock(m_progressLock);
        m_bytesReceived = 0;
        m_totalSize = 0;
        m_progressStep = progressStep;
        m_lastForwarded = 0;
    }
    // The request is built before the thread starts, so the worker finds it complete and needs no
    // lock to use it.
    m_request.reset();
    m_request.reset(new MacHttpRequest());
    if (!m_request->Initialize(m_url))
    {
        tracer.Log(wxLOG_Error, "Couldn't initialize MacHttpRequest");
        return CM_INTERNAL_ERROR;
    }
    if (CreateThread(wxTHREAD_JOINABLE) != wxTHREAD_NO_ERROR)
    {
        tracer.Log(wxLOG_Error, "Could not create download thread!");
        return CM_INTERNAL_ERROR;
    }
    if (GetThread()->Run() != wxTHREAD_NO_ERROR)
    {
        tracer.Log(wxLOG_Error, "Could not run download thread!");
        return CM_INTERNAL_ERROR;
    }
    // Only a thread that really ran may be joined; the destructor tests this flag before it waits.
    m_threadStarted = true;
    if (asynchronous)
        return CM_OK;
    // Entry posts the semaphore after storing m_result and releasing the transfer, so the result
    // can be read as soon as the wait ends.
    if (m_done.Wait() == wxSEMA_NO_ERROR)
        return static_cast<ConnectionResult>(m_result);
    tracer.Log(wxLOG_Error, "Couldnt wait on Semaphore");
    return CM_INTERNAL_ERROR;
}

// Only sets a flag and returns at once. The worker sees it between reads, or through the stream's
// cancel test while a stream is opening.
void MacHttpRequestDownload::CancelDownload()
{
    wxCriticalSectionLocker lock(m_cancelLock);
    m_cancelled = true;
}

// Used by the destructor. The stop flag is separate from a cancel and is not reset by
// StartDownloadFile.
void MacHttpRequestDownload::StopDownloadThread()
{
    if (GetThread() && GetThread()->IsRunning())
    {
        LogFuncSimple().LogSimple(kModule, wxLOG_Info, "Stopping download thread");
        wxCriticalSectionLocker lock(m_cancelLock);
        m_stopRequested = true;
    }
}

bool MacHttpRequestDownload::StopRequested()
{
    wxCriticalSectionLocker lock(m_cancelLock);
    return m_stopRequested;
}

// Serves as the cancel test handed to the stream, so both a user's cancel and a stop end its
// waits.
bool MacHttpRequestDownload::IsCancelRequested()
{
    wxCriticalSectionLocker lock(m_cancelLock);
    return m_cancelled || m_stopRequested;
}

wxThread::ExitCode MacHttpRequestDownload::Entry()
{
    LogFuncTracer tracer(kModule, wxLOG_Trace, __FILE__, "Entry", __LINE__);
    // These values stand if RunTransfer throws before it sets them.
    int status = CM_INTERNAL_ERROR;
    int result = CM_INTERNAL_ERROR;
    wxString message;
    bool ok = false;
    // Whatever goes wrong in here, the owner still hears how the download ended.
    try
    {
        ok = RunTransfer(status, result, message);
    }
    catch (const std::exception& e)
    {
        tracer.Log(wxLOG_Error, "Download failed: %s", wxString::FromUTF8(e.what()));
    }
    catch (...)
    {
        tracer.Log(wxLOG_Error, "Download failed: unknown error");
    }
    if (ok)
        tracer.Log(wxLOG_Info, "Download completed successfully!!");
    else if (status == CM_INTERNAL_ERROR && message.empty())
        message = "Internal error occured.";
    // The status event must precede the finished event: the status tells the listener, while the
    // finished event leads the owner to delete this object, and events still queued here would go
    // with it.
    if (m_asynchronous)
        PostThreadEvent(ID_DOWNLOAD_STATUS, status, 0, ok ? wxString() : message);
    m_result = result;
    if (m_asynchronous)
        PostThreadEvent(ID_DOWNLOAD_FINISHED, result, 0, message);
    if (m_request)
    {
        m_request->Close();
        // The transfer goes here, on this thread: its teardown must never hold up
        // the main thread, which deletes this object.
        m_request->ReleaseTransfer();
    }
    // Posted last, because the waiting caller continues at once.
    if (!m_asynchronous)
        m_done.Post();
    return reinterpret_cast<wxThread::ExitCode>(static_cast<intptr_t>(ok ? 1 : 0));
}

// Fills two codes on failure: status is what the listener hears, result goes to the owner's
// completion event or the synchronous caller. They can differ: a time-out while the network is
// down gives status CM_NETWORK_DOWN but result CM_TIMED_OUT.
bool MacHttpRequestDownload::RunTransfer(int& status, int& result, wxString& message)
{
    bool cancelled = false;
    bool ok = false;
    if (!OpenReadStream(m_request.get()))
    {
        wxString unused;
        DiagnoseNetworkStatus(nullptr, unused);
        // The bounded open counts as the download's own time-out and cancel points.
        if (platform::HttpPullStream* stream = m_request->GetReadStream())
        {
            wxCriticalSectionLocker lock(m_cancelLock);
            if (stream->TimedOut())
                m_timedOut = true;
            if (stream->Cancelled() || m_cancelled)
                cancelled = true;
        }
    }
    else
        ok = DoStartDownload(m_request.get(), m_destination, m_asynchronous, cancelled);

    if (ok)
    {
        status = CM_OK;
        result = CM_OK;
        return true;
    }
    const ConnectionResult diagnosis = DiagnoseNetworkStatus(m_request.get(), message);
    bool timedOut = false;
    {
        wxCriticalSectionLocker lock(m_cancelLock);
        timedOut = m_timedOut;
    }
    status = CM_INTERNAL_ERROR;
    // The time-out is tested before the cancel because the copy loop sets both when the idle limit
    // passes. For the status, either one counts only if the network itself looks fine.
    if (timedOut && diagnosis == CM_OK)
    {
        status = CM_TIMED_OUT;
        message = "Connection timed out.";
    }
    else if (cancelled && diagnosis == CM_OK)
    {
        status = CM_CANCELLED;
        message = "Operation cancelled by user.";
    }
    else if (diagnosis != CM_OK)
        status = diagnosis;
    else
        message = "Internal error occured.";
    // Here the time-out or cancel wins over the diagnosis, in contrast to the status above.
    if (timedOut)
        result = CM_TIMED_OUT;
    else if (cancelled)
        result = CM_CANCELLED;
    else if (diagnosis != CM_OK)
        result = diagnosis;
    else
        result = CM_INTERNAL_ERROR;
    return false;
}

// Returns true only once a stream with a 2xx status is ready to be read. The first stream is not
// told to follow redirects; a 3xx answer leads to a second stream that is.
bool MacHttpRequestDownload::OpenReadStream(MacHttpRequest* request)
{
    LogFuncTracer tracer(kModule, wxLOG_Trace, "OpenReadStream");
    platform::HttpStreamLimits limits;
    // The stream's limits count milliseconds, the idle time-out microseconds. Opening and reading
    // get the same bound.
    limits.openTimeoutMs = static_cast<long>(IdleTimeoutMicroseconds() / 1000);
    limits.readTimeoutMs = limits.openTimeoutMs;
    limits.cancelled = [this] { return IsCancelRequested(); };
    request->SetLimits(limits);
    // This call creates the stream, without which ApplyProxySettings would do nothing. The proxy
    // must be set before Open.
    if (request->GetReadStream())
    {
        wxCriticalSectionLocker lock(m_progressLock);
        if (m_owner)
            request->ApplyProxySettings(m_owner->GetProxySettings());
    }
    if (!request->Open())
    {
        tracer.Log(wxLOG_Error, "Stream error: %s", request->GetStreamError());
        tracer.Log(wxLOG_Error, "Stream last failure reason: %s", request->GetStreamFailureReason());
        return false;
    }
    long code = 0;
    if (!MacHttpRequest::GetResponseStatusCode(request->GetReadStream(), code))
    {
        tracer.Log(wxLOG_Error, "Cant fetch response code from http stream");
        return false;
    }
    // An error status is told once, by this line; no second line may blame the
    // stream for it.
    const bool usable = code >= 200 && code <= 399;
    tracer.Log(usable ? wxLOG_Info : wxLOG_Error, "http response status code: %ld", code);
    // A 404 ends here, a 200 returns true below, and a 302 goes on to the redirect.
    if (!usable)
        return false;
    if (code >= 200 && code <= 299)
        return true;
    tracer.Log(wxLOG_Info, "Redirecting HTTP request");
    // The second attempt starts again from the original URL and must end in a 2xx status; another
    // 3xx is a failure.
    if (!request->ReopenWithRedirect() || !request->GetReadStream())
        tracer.Log(wxLOG_Error, "Redirecition failed");
    else if (!request->Open())
    {
        tracer.Log(wxLOG_Error, "Can't open new redirected stream: %s", request->GetStreamError());
        tracer.Log(wxLOG_Error, "Stream last failure reason: %s", request->GetStreamFailureReason());
        tracer.Log(wxLOG_Error, "Redirecition failed");
    }
    else if (!MacHttpRequest::GetResponseStatusCode(request->GetReadStream(), code))
        tracer.Log(wxLOG_Error, "Redirecition failed");
    else if (code < 200 || code > 299)
    {
        tracer.Log(wxLOG_Error, "http response status code: %ld", code);
        tracer.Log(wxLOG_Error, "Redirecition failed");
        return false;
    }
    else
    {
        tracer.Log(wxLOG_Info, "Redirection success");
        return true;
    }
    // Reached from the branches above that logged a failed redirect without returning.
    tracer.Log(wxLOG_Error, "Cant fetch response code from http stream");
    return false;
}

// Returns true only when the whole body is in the file. After a failure the partial file is not
// removed here, and since creation is exclusive, it must be gone before another attempt.
bool MacHttpRequestDownload::DoStartDownload(MacHttpRequest* request, const wxString& destination,
                                             bool asynchronous, bool& cancelled)
{
    LogFuncTracer tracer(kModule, wxLOG_Trace, "DoStartDownload");
    cancelled = false;
    // A fresh file only: the destination was cleared beforehand, and nothing that
    // appeared there since (a link in particular) is followed or overwritten.
    platform::FileDescriptor fd = platform::CreateExclusive(destination, 0600);
    if (!fd)
    {
        tracer.Log(wxLOG_Error, "Can't create FileOutputStream for file: %s", destination);
        return false;
    }
    // A stop may have come while the stream was opening; leave before the buffer is allocated.
    if (StopRequested())
    {
        cancelled = true;
        tracer.Log(wxLOG_Warning, "The operation was cancelled by user or other internal process.");
        return false;
    }
    // Pieces are read straight into the free end of the write buffer, so the file is
    // written in 4 MiB blocks without copying each piece once more.
    std::unique_ptr<char[]> buffer(new char[kWriteBufferSize]);
    // Bytes at the front of the buffer that are not yet in the file.
    size_t buffered = 0;
    // Measures the time since data was last there, not the length of the download.
    wxStopWatch watch;
    uint64_t total = 0;
    uint64_t received = 0;
    bool headersRead = false;
    bool endReached = false;
    bool streamError = false;
    bool waitForData = true;
    int writeError = 0;
    const long long idleLimit = IdleTimeoutMicroseconds();
    platform::HttpPullStream* stream = request->GetReadStream();

    // Hashed as written, so the step need not read the package again.
    StoreDigest(destination, wxString());
    platform::Digest md5(platform::Digest::MD5);
    bool hashed = true;
    // Writes and hashes what is buffered, then empties the buffer even after an error. The first
    // error is kept and blocks later writes; EIO stands in when errno is 0, so that a failed write
    // is never taken for success.
    auto flush = [&] {
        if (buffered != 0 && writeError == 0 && !platform::WriteAll(fd.Get(), buffer.get(), buffered))
            writeError = errno ? errno : EIO;
        // One failed update leaves hashed false for good, since a digest with a gap would be
        // wrong.
        if (buffered != 0 && writeError == 0)
            hashed = md5.Update(buffer.get(), buffered) && hashed;
        buffered = 0;
    };
    // Stores the digest for finished files only. A hashing failure leaves the digest empty but
    // does not fail the download.
    auto complete = [&] {
        if (hashed)
            StoreDigest(destination, wxString::FromAscii(md5.FinalHex().c_str()));
        return true;
    };

    // Each pass either waits briefly for data or reads one piece, then tests all the reasons to
    // stop.
    for (;;)
    {
        if (waitForData && !stream->HasBytesAvailable())
        {
            // A bounded wait for data keeps cancel and time-out checks as frequent as
            // the poll it replaces, without idling while bytes are there.
            stream->WaitForBytes(kDataWaitMs);
        }
        else
        {
            // Restarting here makes the idle limit count only stretches without data, so a slow
            // but steady download does not time out.
            watch.Start();
            if (!headersRead)
            {
                // A total of 0 stands for an unknown length; the end of the stream then decides
                // whether the file is complete.
                if (!MacHttpRequest::GetContentLength(stream, total))
                    total = 0;
                tracer.Log(wxLOG_Info, "Downloading Content-Length = %ld", static_cast<long>(total));
                headersRead = true;
                if (asynchronous)
                    PostThreadEvent(ID_DOWNLOAD_STARTED, 0, static_cast<long>(total), wxString());
            }
            // A full buffer must be emptied first, or the read below would ask for 0 bytes. Near
            // the end the request shrinks to fit: with 4190000 bytes buffered, only 4304 are asked
            // for.
            if (buffered == kWriteBufferSize)
                flush();
            const long got = stream->Read(buffer.get() + buffered, std::min(kReadSize, kWriteBufferSize - buffered));
            if (got > 0)
            {
                buffered += static_cast<size_t>(got);
                {
                    // OnThreadEvent reads these counters on another thread, hence the lock;
                    // received is the worker's own copy.
                    wxCriticalSectionLocker lock(m_progressLock);
                    received += static_cast<uint64_t>(got);
                    m_totalSize = total;
                    m_bytesReceived = received;
                }
                // The event carries no numbers. Its handler takes the counters as they are by
                // then, so a late event reports the newest state.
                if (asynchronous)
                    PostThreadEvent(total != 0 ? ID_DOWNLOAD_PROGRESS : ID_DOWNLOAD_PROGRESS_NO_TOTAL, 0);
            }
            else if (got == 0)
            {
                // A read of 0 bytes is not proof of the end; only the AtEnd status is.
                if (stream->GetStatus() == platform::HttpStreamStatus::AtEnd)
                    endReached = true;
            }
            else
            {
                tracer.Log(wxLOG_Error, "Received error in download stream: %s", request->GetStreamError());
                if (stream->HasError())
                    streamError = true;
            }
        }
        {
            wxCriticalSectionLocker lock(m_cancelLock);
            cancelled = m_cancelled;
            // With every announced byte in, the next pass reads without waiting. For a total of
            // 1000, the read after byte 1000 returns 0 with AtEnd, and the loop ends.
            if (headersRead && ((total != 0 && received == total) || (total == 0 && endReached)))
                waitForData = false;
            if (watch.TimeInMicro().GetValue() >= idleLimit)
            {
                // Setting cancelled ends the loop; m_timedOut lets RunTransfer report a time-out
                // instead of a cancel.
                cancelled = true;
                m_timedOut = true;
            }
        }
        if (StopRequested() || cancelled || streamError || endReached || writeError != 0)
            break;
    }
    // Writes the last, partly filled block; this runs on every way out of the loop.
    flush();
    // Some write failures show only when the file is closed, so a failed close counts as a write
    // error.
    if (!fd.Close() && writeError == 0)
        writeError = errno ? errno : EIO;
    if (writeError != 0)
    {
        tracer.Log(wxLOG_Error, "Can't write downloaded data to file: %s (%s)", destination,
                   wxString(std::strerror(writeError)));
        return false;
    }
    if (streamError)
    {
        tracer.Log(wxLOG_Error, "Error occured during download ... download has been terminated");
        return false;
    }
    tracer.Log(wxLOG_Info, "Downloaded %ld bytes", static_cast<long>(received));
    // The byte count decides, not the reason the loop ended: a cancel that arrives after the last
    // byte still yields a complete file. With 1000 announced and 900 received the download fails,
    // even at a regular end of stream.
    if (total != 0)
    {
        if (total == received)
            return complete();
        tracer.Log(wxLOG_Error, "Didn't download all bytes: downloaded=%ld, total_size=%ld", static_cast<long>(received),
                   static_cast<long>(total));
        return false;
    }
    // Without a known length only the end of the stream proves completeness, so a cancel or
    // time-out falls through to the failure.
    if (endReached)
    {
        tracer.Log(wxLOG_Info, "Download stream reached end of stream downloaded=%ld", static_cast<long>(received));
        return complete();
    }
    tracer.Log(wxLOG_Error, "Download stream didn't reached end of stream downloaded=%ld", static_cast<long>(received));
    return false;
}

// Turns the network state into CM_OK or CM_NETWORK_DOWN and replaces the message with a matching
// text. An indeterminate state counts as down. CM_OK means only that the network is not to blame,
// not that the download worked.
ConnectionResult MacHttpRequestDownload::DiagnoseNetworkStatus(MacHttpRequest* /*request*/, wxString& message)
{
    // Passive: the routing state answers, nothing is sent.
    const platform::NetworkStatus status = platform::DiagnoseNetworkPassively();
    wxString own;
    ConnectionResult result = CM_OK;
    switch (status)
    {
    case platform::NetworkStatus::NoError:
        own = "No error occured but there is no status.";
        break;
    case platform::NetworkStatus::ConnectionUp:
        own = "The connection appears to be working.";
        break;
    case platform::NetworkStatus::Indeterminate:
        own = "The status of the connection is not known.";
        result = CM_NETWORK_DOWN;
        break;
    case platform::NetworkStatus::ConnectionDown:
        own = "The connection does not appear to be working.";
        result = CM_NETWORK_DOWN;
        break;
    }
    message = own;
    if (!own.empty())
        LogFuncSimple().LogSimple(kModule, wxLOG_Info, "%s", own);
    return result;
}

void MacHttpRequestDownload::PostThreadEvent(int id, int value, long extraLong, const wxString& text)
{
    wxThreadEvent* event = new wxThreadEvent(wxEVT_THREAD, id);
    event->SetInt(value);
    event->SetExtraLong(extraLong);
    // The worker calls this, so the string gets its own copy of the data instead of sharing a
    // buffer across threads. QueueEvent may be called from any thread and takes ownership of the
    // event.
    event->SetString(text.Clone());
    QueueEvent(event);
}

void MacHttpRequestDownload::PostThreadEvent(int id, int value)
{
    PostThreadEvent(id, value, 0, wxString());
}

// Runs when the event loop delivers the worker's events, which may be well after they were posted.
void MacHttpRequestDownload::OnThreadEvent(wxThreadEvent& event)
{
    bool pass = true;
    uint64_t current = 0;
    uint64_t total = 0;
    {
        wxCriticalSectionLocker lock(m_progressLock);
        // Only progress events are thinned; a late start event must not use up the
        // step and swallow the progress that follows it.
        const bool progress = event.GetId() == ID_DOWNLOAD_PROGRESS ||
                              event.GetId() == ID_DOWNLOAD_PROGRESS_NO_TOTAL;
        if (progress && m_progressStep != 0)
        {
            // With a step of 1000, an event at 400 bytes is dropped, one at 1100 is forwarded, and
            // the next must reach 2100. A step of 0 forwards every progress event.
            if (m_bytesReceived >= m_lastForwarded + m_progressStep)
                m_lastForwarded = m_bytesReceived;
            else
                pass = false;
        }
        current = m_bytesReceived;
        total = m_totalSize;
    }
    switch (event.GetId())
    {
    // The total comes from the event itself, and the current count is given as 0 even if bytes
    // have arrived since.
    case ID_DOWNLOAD_STARTED:
        m_owner->NotifyDownload(DOWNLOAD_STARTED, 0, static_cast<uint64_t>(event.GetExtraLong()),
                                static_cast<ConnectionResult>(event.GetInt()));
        break;
    case ID_DOWNLOAD_PROGRESS:
        if (pass)
            m_owner->NotifyDownload(DOWNLOAD_PROGRESS, current, total, CM_OK);
        break;
    case ID_DOWNLOAD_PROGRESS_NO_TOTAL:
        if (pass)
            m_owner->NotifyDownload(DOWNLOAD_PROGRESS_NO_TOTAL, current, total, CM_OK);
        break;
    // The listener learns of the end from this event, not from ID_DOWNLOAD_FINISHED.
    case ID_DOWNLOAD_STATUS:
        m_owner->NotifyDownload(DOWNLOAD_FINISHED, current, total, static_cast<ConnectionResult>(event.GetInt()));
        break;
    case ID_DOWNLOAD_FINISHED:
        // Queued to the owner, not called directly: its handler deletes this object, which is
        // still running this method. The result travels in the extra long, where
        // OnRequestCompleteEvent looks for it.
        m_owner->PostThreadEvent(ID_HTTP_REQUEST_COMPLETE, event.GetString(), 0, event.GetInt());
        break;
    default:
        LogFuncSimple().LogSimple(kModule, wxLOG_Error, "Unrecognized event");
        break;
    }
}
