/*
 * Downloads the install package into a private temporary folder, shows the progress and reports
 * the outcome to the engine. ExecuteStep prepares the destination and starts the transfer, after
 * which OnDownloading turns the connection's reports into queued thread events. OnProgress and
 * OnComplete handle these from the event loop, and OnComplete checks the file and sends the step's
 * result. A cancel only asks the connection to stop; the result still comes through OnComplete.
 */
#include "steps/BootstrapStepDownload.h"

#include "config/ApplicationConfig.h"
#include "engine/BootstrapContext.h"
#include "base/CommonSingleton.h"
#include "files/FileHelpers.h"
#include "messages/LocMessages.h"
#include "log/LogHelper.h"
#include "engine/StateFactory.h"
#include "steps/StepHelpers.h"
#include "analytics/Tracker.h"
#include "engine/BootstrapHost.h"
#include "connection/ConnectionManager.h"
#include "connection/IConnectionManager.h"
#include "connection/MacHttpRequestDownload.h"
#include "dialogs/QenProgressDialog.h"
#include "platform/UserFolders.h"

#include <wx/app.h>
#include <wx/longlong.h>

namespace {

const char* const kModule = "StepDownload";

// Constructing this static object registers the step, which lets BootstrapStateFactory build it
// without knowing the class.
StateCreatorImpl<BootstrapStepDownload> s_creator(STATE_DOWNLOAD);

ConnectionManager* Connection()
{
    return CommonSingleton<ConnectionManager>::Instance();
}

} // namespace

wxBEGIN_EVENT_TABLE(BootstrapStepDownload, BootstrapStateBase)
    EVT_THREAD(DOWNLOAD_COMPLETE_EVENT_ID, BootstrapStepDownload::OnComplete)
    EVT_THREAD(DOWNLOAD_PROGRESS_EVENT_ID, BootstrapStepDownload::OnProgress)
wxEND_EVENT_TABLE()

BootstrapStepDownload::BootstrapStepDownload()
    : m_context(nullptr), m_cancelRequested(false), m_https(false)
{
}

// A step destroyed while its dialog is open must unbind first, as the dialog's handlers point to
// this object.
BootstrapStepDownload::~BootstrapStepDownload()
{
    LogFuncTracer tracer(kModule, wxLOG_Trace, "~BootstrapStepDownload");
    CloseProgressDialog();
}

int BootstrapStepDownload::GetStateType() const
{
    return STATE_DOWNLOAD;
}

// Failures before the transfer starts are reported here. Once DownloadPackage has returned true
// the report belongs to OnComplete, so that each run reports once.
void BootstrapStepDownload::ExecuteStep(BootstrapContext* context)
{
    LogFuncTracer tracer(kModule, wxLOG_Trace, __FILE__, "ExecuteStep", __LINE__);
    m_context = context;
    if (ConnectionManager* connection = Connection())
        AddManager(connection->GetManager());

    const wxString url = context->GetPackageInstallNetAddr();
    // A missing address can also appear as the text "null".
    if (url.empty() || url == "null")
    {
        tracer.Log(wxLOG_Error, "Couldn't find '%s' in config file", "tl_addr_xml_inst_pkg");
        ReturnStatus(context, STATE_DOWNLOAD, STATE_NONE, STATUS_ERROR);
        return;
    }

    // The folder name must match the one in RegisterTempLevels.
    const wxFileName folder = context->GetTempFolder("tessel_installer_tmp_dwn_pkg", true);
    if (!folder.IsOk())
    {
        ReturnStatus(context, STATE_DOWNLOAD, STATE_NONE, STATUS_ERROR);
        return;
    }
    m_destination = wxFileName(folder.GetPath(),
                               step_helpers::UrlFileName(url, "tessel_installer_package.tar.gz"))
                        .GetFullPath();
    tracer.Log(wxLOG_Info, "Destination path: '%s'", m_destination);
    // RestoreForUndo reads this property to find the package again when an interrupted run is
    // resumed.
    context->SetApplicationDownloadDir(m_destination);
    // Registered before the transfer starts, so a partly written file is removed as well.
    context->AddKnownFile(m_destination, true);

    m_url = url;
    m_https = context->GetInstallationUrlType() == "https";
    if (!DownloadPackage())
        ReturnStatus(context, STATE_DOWNLOAD, STATE_NONE, STATUS_ERROR);
}

void BootstrapStepDownload::Unexecute(BootstrapContext*)
{
    // The package file goes with the engine's cleaner.
    LogFuncTracer tracer(kModule, wxLOG_Trace, "Unexecute");
}

void BootstrapStepDownload::RestoreForUndo(BootstrapContext* context)
{
    // The interrupted run's registration of the package file went with its process.
    const wxString package = context->GetApplicationDownloadDir();
    // The restored path is marked for removal only if it begins with the private root. The
    // trailing separator matters: with root /t/r, /t/r/p.gz is accepted and /t/rx/p.gz is not.
    const wxString root = platform::GetPrivateTempRoot();
    if (!root.empty() && package.StartsWith(wxFileName::DirName(root).GetPath(wxPATH_GET_SEPARATOR)))
        context->AddKnownFile(package, true);
}

// True means only that the transfer was started, not that it succeeded. On false the dialog is
// closed again and the caller reports the error.
bool BootstrapStepDownload::DownloadPackage()
{
    LogFuncTracer tracer(kModule, wxLOG_Trace, __FILE__, "DownloadPackage", __LINE__);
    // The range of 100 holds until DOWNLOAD_STARTED brings a nonzero total in bytes.
    m_progress.reset(new QenProgressDialog(MsgAppTitle(), "Downloading...", 100, nullptr,
                                           PROGRESS_CAN_ABORT | PROGRESS_SMOOTH | PROGRESS_NO_WAIT_AT_END |
                                               PROGRESS_NO_YIELD));
    m_progress->SetBannerText(MsgInstallationHeader());
    m_progress->Show();
    // Both the Cancel button and closing the window count as a cancel. CloseProgressDialog must
    // unbind with the same arguments, or the bindings are not found.
    m_progress->Bind(wxEVT_BUTTON, &BootstrapStepDownload::OnCancelButton, this, wxID_CANCEL);
    m_progress->Bind(wxEVT_CLOSE_WINDOW, &BootstrapStepDownload::OnDialogClose, this);

    ConnectionManager* connection = Connection();
    // A missing connection manager is given an error code, so it takes the same failure path as a
    // refused start.
    const ConnectionResult result =
        connection ? connection->DownloadFile(m_url, m_destination, nullptr, 0x80000) : CM_NOT_INITIALIZED;
    if (result != CM_OK)
    {
        tracer.Log(wxLOG_Error, "Could not run the download thread!");
        CloseProgressDialog();
        return false;
    }
    return true;
}

// May be called repeatedly: OnComplete, a failed start and the destructor all come here, and the
// null test makes later calls do nothing.
void BootstrapStepDownload::CloseProgressDialog()
{
    if (!m_progress)
        return;
    m_progress->Unbind(wxEVT_BUTTON, &BootstrapStepDownload::OnCancelButton, this, wxID_CANCEL);
    m_progress->Unbind(wxEVT_CLOSE_WINDOW, &BootstrapStepDownload::OnDialogClose, this);
    m_progress.reset();
}

// One cancel can arrive several ways, from the button, the window closing or a false result in
// OnProgress; the flag lets only the first reach the connection. Nothing is reported here, since
// OnComplete handles CM_CANCELLED.
void BootstrapStepDownload::RequestCancel()
{
    if (m_cancelRequested)
        return;
    m_cancelRequested = true;
    if (ConnectionManager* connection = Connection())
        connection->CancelDownload();
}

// Skip lets the dialog's own handling of the button run as well.
void BootstrapStepDownload::OnCancelButton(wxCommandEvent& event)
{
    event.Skip();
    RequestCancel();
}

void BootstrapStepDownload::OnDialogClose(wxCloseEvent& event)
{
    event.Skip();
    RequestCancel();
}

void BootstrapStepDownload::OnConnecting(ConnectionEventType, ConnectionResult)
{
}

// For example, 512 of 2048 bytes gives 25.0 for the format. A zero total is caught first because
// it cannot be divided by.
wxString BootstrapStepDownload::ProgressText(uint64_t current, uint64_t total)
{
    if (total == 0)
        return "File download malformed ... !";
    const double percent = static_cast<double>(current) / static_cast<double>(total) * 100.0;
    return wxString::Format(MsgDownloadingProgress(), percent);
}

void BootstrapStepDownload::OnDownloading(ConnectionEventType type, uint64_t current, uint64_t total,
                                          ConnectionResult aStatus)
{
    if (aStatus != CM_OK)
        LogFuncSimple().LogSimple(kModule, wxLOG_Error,
                                  "BootstrapStepDownload::OnDownloading aStatus error: %d",
                                  static_cast<int>(aStatus));
    switch (type)
    {
    case DOWNLOAD_STARTED:
        // With an unknown total the dialog keeps its initial range and no 0% text is posted.
        if (total != 0)
        {
            if (m_progress)
                m_progress->SetRange(wxULongLong(total));
            PostProgress(wxString::Format(MsgDownloadingProgress(), 0.0), false,
                         static_cast<wxLongLong_t>(current));
        }
        break;
    case DOWNLOAD_PROGRESS:
        PostProgress(ProgressText(current, total), false, static_cast<wxLongLong_t>(current));
        break;
    // Without a total there is no percentage, so the bar only pulses.
    case DOWNLOAD_PROGRESS_NO_TOTAL:
        PostProgress(wxString(), true, 0);
        break;
    case DOWNLOAD_FINISHED:
    {
        LogFuncSimple().LogSimple(kModule, wxLOG_Info, "Download_completed");
        // The status travels in the event's int, and OnComplete uses it to tell success, cancel
        // and failure apart.
        wxThreadEvent completion(wxEVT_THREAD, DOWNLOAD_COMPLETE_EVENT_ID);
        completion.SetInt(aStatus);
        QueueEvent(completion.Clone());
        break;
    }
    default:
        break;
    }
}

// Packs one update into an event: the string is the text, the int tells pulse (1) from value (0),
// and the extra long is the byte count, which OnProgress ignores for a pulse. QueueEvent takes
// ownership of the clone.
void BootstrapStepDownload::PostProgress(const wxString& text, bool pulse, wxLongLong_t value)
{
    wxThreadEvent event(wxEVT_THREAD, DOWNLOAD_PROGRESS_EVENT_ID);
    event.SetString(text);
    event.SetInt(pulse ? 1 : 0);
    event.SetExtraLong(static_cast<long>(value));
    QueueEvent(event.Clone());
}

void BootstrapStepDownload::OnProgress(wxThreadEvent& event)
{
    // Updates still queued after the dialog has closed or a cancel was requested are dropped.
    if (!m_progress || m_cancelRequested)
        return;
    bool goOn;
    if (event.GetInt() == 1)
        goOn = m_progress->Pulse(event.GetString());
    else
        // Byte counts as the bar's 64-bit form, so packages past 2 GiB still move it.
        goOn = m_progress->Update(wxULongLong(static_cast<wxULongLong_t>(event.GetExtraLong())),
                                  event.GetString());
    // A false result from the dialog is treated as the user's cancel.
    if (!goOn)
        RequestCancel();
}

// Each path ends in one ReturnStatus: success leads to STATE_INSTALL, while a bad checksum, a
// cancel or a failed transfer ends with STATE_NONE.
void BootstrapStepDownload::OnComplete(wxThreadEvent& event)
{
    LogFuncTracer tracer(kModule, wxLOG_Trace, __FILE__, "OnComplete", __LINE__);
    CloseProgressDialog();
    const int status = event.GetInt();
    const long errorStyle = wxICON_ERROR | wxCLOSE | wxCENTRE;

    if (status == CM_OK)
    {
        if (ApplicationConfig::ReadBool("verify_md5", "/bootstrap/"))
        {
            tracer.Log(wxLOG_Info, "Calculating MD5 hash for the downloaded package");
            // Hashed while it arrived; a file this run did not download is read.
            wxString digest = MacHttpRequestDownload::DownloadedMd5(m_destination);
            if (digest.empty())
                digest = GetFileMd5(m_destination);
            const wxString expected = m_context->GetPackageMd5Hash();
            // The comparison is case-sensitive, so the expected hash must use the same letter case
            // as the digest. An empty digest fails even when the expected hash is empty too.
            if (digest.empty() || digest != expected)
            {
                step_helpers::ShowPlainMessage(MsgChecksumMismatch(), errorStyle);
                tracer.Log(wxLOG_Error, "Download corrupted!! MD5 mismatch with original and calculated");
                tracer.Log(wxLOG_Error, "original MD5=%s calculated from downloaded=%s", expected, digest);
                SendDownloadResultEvent(false);
                ReturnStatus(m_context, STATE_DOWNLOAD, STATE_NONE, STATUS_ERROR);
                return;
            }
        }
        SendDownloadResultEvent(true);
        ReturnStatus(m_context, STATE_DOWNLOAD, STATE_INSTALL, STATUS_OK);
        return;
    }

    // A cancel is not counted as a failed download, so no analytics event is sent.
    if (status == CM_CANCELLED)
    {
        step_helpers::ShowPlainMessage(MsgDownloadCancelled(), wxICON_INFORMATION | wxCLOSE | wxCENTRE);
        ReturnStatus(m_context, STATE_DOWNLOAD, STATE_NONE, STATUS_CANCELLED);
        return;
    }

    // Any failure while the host cannot be reached is shown as a missing connection, whatever its
    // status; having no connection manager counts as offline.
    ConnectionManager* connection = Connection();
    const bool online = connection && connection->IsHostOnline(m_url);
    const wxString text = (status == CM_NETWORK_DOWN || !online) ? MsgDownloadNoInternet() : MsgDownloadError();
    step_helpers::ShowPlainMessage(text, errorStyle);
    SendDownloadResultEvent(false);
    ReturnStatus(m_context, STATE_DOWNLOAD, STATE_NONE, STATUS_ERROR);
}

// Does nothing without a context, host or tracker, so callers need not check. The scheme picks
// both the configuration group and the texts passed along with the keys.
void BootstrapStepDownload::SendDownloadResultEvent(bool ok)
{
    BootstrapHost* host = m_context ? m_context->GetHost() : nullptr;
    analytics::ITracker* tracker = host ? host->GetAnalyticsTracker() : nullptr;
    if (!tracker)
        return;
    const wxString group = m_https ? "/analytics/operations/https/" : "/analytics/operations/http/";
    wxString action;
    if (m_https)
        action = ApplicationConfig::GetValue(group, ok ? "download_ok" : "download_failed",
                                             ok ? "HTTPS Tessel tool downloaded" : "HTTPS Tessel download failed");
    else
        action = ApplicationConfig::GetValue(group, ok ? "download_ok" : "download_failed",
                                             ok ? "HTTP Tessel tool downloaded" : "HTTP Tessel download failed");
    const wxString category = ApplicationConfig::GetValue("/analytics/operations/", "category", "Core Operations");
    tracker->TrackEvent(analytics::EventRequestType(category, action, wxString(), ApplicationConfig::GetVersion(),
                                                    wxString()));
}
