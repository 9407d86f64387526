/*
 * Carries the installer from start-up to exit. StartUp loads the configuration first, because the
 * names, the data folder and the log depend on it, then runs the system, signature and
 * single-instance checks before it creates the engine. OnRun starts the engine, whose outcome
 * returns as a queued event to OnContextEvent; that sets the exit code and asks the main loop to
 * end. ReleaseServices takes the services down both after a failed start and from OnExit.
 */
#include "app/bootstrap.h"

#include "verifier/AppCertVerifier.h"
#include "config/ApplicationConfig.h"
#include "engine/BootstrapContext.h"
#include "config/BundleInfo.h"
#include "base/CommonSingleton.h"
#include "app/GoogleAnalytics.h"
#include "app/InstallerAnalyticsEvent.h"
#include "record/InstallerLogSingleton.h"
#include "messages/LocMessages.h"
#include "translation/LocTranslationHelper.h"
#include "app/LogFileTarget.h"
#include "log/LogHelper.h"
#include "analytics/ITracker.h"
#include "connection/ConnectionManager.h"
#include "dialogs/QenMessageDialog.h"
#include "platform/AtomicFile.h"
#include "platform/MainBundle.h"
#include "platform/OsIdentity.h"
#include "platform/UserFolders.h"

#include <wx/cmdline.h>
#include <wx/datetime.h>
#include <wx/filename.h>
#include <wx/fs_arc.h>
#include <wx/image.h>
#include <wx/log.h>
#include <wx/msgdlg.h>
#include <wx/richmsgdlg.h>
#include <wx/stdpaths.h>
#include <wx/window.h>

namespace {

const char* const kModule = "bootstrap";

} // namespace

wxBEGIN_EVENT_TABLE(BootstrapApp, wxApp)
    EVT_BOOTSTRAP_EVENT(BootstrapApp::OnContextEvent)
wxEND_EVENT_TABLE()

BootstrapApp::BootstrapApp()
    : m_exitRequested(false), m_exitCode(EXIT_DONE)
{
}

// ReleaseServices leaves m_analytics alone, so after a run the analytics holder lasts until here,
// and with it the decision whether to delete its preferences file.
BootstrapApp::~BootstrapApp()
{
    m_analytics.reset();
    m_instanceChecker.reset();
    m_translationHelper.reset();
}

// Tries the bundle's resources first, then the same name relative to the current folder, asking
// for the same four groups both times. When both fail, ShowConfigurationError shows the last
// error.
bool LoadInternalConfig()
{
    wxArrayString required;
    for (const char* group : {"/vendor/", "/assets/", "/bootstrap/", "/packages/"})
        required.push_back(group);
    const wxString name = wxString("cfg") + "/" + "bootstrap.ini";
    // Without a bundle the first path would be /cfg/bootstrap.ini; the relative name
    // then fails with "cannot be found", which is what has happened.
    const wxString resources = platform::GetMainBundleResourcesDir();
    if (!resources.empty() && ApplicationConfig::SetAndCheckConfigFile(resources + "/" + name, required, false))
        return true;
    return ApplicationConfig::SetAndCheckConfigFile(name, required, false);
}

namespace {

void ShowConfigurationError()
{
    // Comes before the translations are loaded, so it is always in English.
    wxRichMessageDialog dialog(nullptr, _("Application error."), MsgAppTitle(),
                               wxOK | wxICON_ERROR | wxCENTRE);
    dialog.SetExtendedMessage(_("Cannot read internal configuration file."));
    dialog.ShowDetailedText(ApplicationConfig::GetLastError());
    dialog.ShowModal();
}

void ShowSecondInstanceError()
{
    wxMessageDialog dialog(nullptr, _("Another program instance is already running, aborting.\n"),
                           MsgAppTitle(), wxCLOSE | wxICON_ERROR | wxCENTRE);
    dialog.ShowModal();
}

// A file replacement killed half-way leaves its temporary file beside the file it was
// to replace: in the preferences, launch-agent, autostart and run-state folders.
void RemoveStaleReplacements(const wxString& statusFile)
{
    const wxString config = platform::GetUserConfigDir();
    const wxString folders[] = {config, config + "/autostart", platform::GetHomeDir() + "/Library/LaunchAgents",
                                wxFileName(statusFile).GetPath()};
    // Folders where nothing was removed are not logged.
    for (const wxString& folder : folders)
        if (const int removed = platform::RemoveStaleReplacementFiles(folder))
            LogFuncSimple().LogSimple(kModule, wxLOG_Info,
                                      "Removed %d unfinished temporary file(s) in %s", removed, folder);
}

} // namespace

bool CheckOSCompatibility()
{
    const platform::OsIdentity os = platform::GetOsIdentity();
    bool compatible = false;
    // The family is tested as a bit mask. On macOS 10.6 fails and 10.7 passes, while 11.0 passes
    // on its major number alone, without a look at the minor one.
    if (os.family & wxOS_MAC)
        compatible = os.majorVersion > 10 || (os.majorVersion == 10 && os.minorVersion >= 7);
    else if (os.family & wxOS_WINDOWS)
        compatible = true;
    else
        LogFuncSimple().LogSimple(kModule, wxLOG_Error, "Unsupported operating system detected");
    if (compatible)
        return true;

    QenMessageDialog dialog(MsgAppTitle(), wxString(), BTN_CLOSE, LAYOUT_FOOTER_BETWEEN, nullptr);
    dialog.SetMessage(wxString::Format(
        _("%s is not compatible with the current version of your operating system. Please, "
          "upgrade your computer's operating system or use another computer.\n"),
        MsgAppTitle()));
    const wxString supportUrl = TESSEL_SUPPORT_URL;
    dialog.AddLink(_("For more information, please visit "), supportUrl, supportUrl);
    dialog.ShowModal();
    return false;
}

// Expiry has its own text; every other failed result gets the general one. Only an explicit Yes
// lets start-up go on, and any other way of closing the dialog makes StartUp return false.
bool AcceptUnverifiedSignature(int result, const wxString& details)
{
    const wxString message = result == CERT_EXPIRED
                                 ? _("The identity used to sign the executable is no longer valid")
                                 : _("Publisher cannot be verified");
    wxRichMessageDialog dialog(nullptr, message, MsgAppTitle(), wxYES_NO | wxICON_WARNING | wxCENTRE);
    dialog.SetExtendedMessage(_("Are you sure you want to run this software?"));
    dialog.ShowDetailedText(details);
    return dialog.ShowModal() == wxID_YES;
}

bool CheckAppSignature()
{
    AppCertVerifier verifier;
    const int result = verifier.Verify(GetMainBundlePath());
    if (result == CERT_OK)
        return true;
    return AcceptUnverifiedSignature(result, verifier.GetLastError());
}

// Creates the folder on the first call and remembers the path. It needs the vendor data home, so
// it must not be called before the configuration is loaded. OnExit reads m_logFolder directly and
// relies on InitLogging having come through here.
wxString BootstrapApp::GetLogFolder()
{
    if (!m_logFolder.empty())
        return m_logFolder;
    const wxString folder = ApplicationConfig::GetVendorDataHome(true) + "logs" + "/" +
                            "bootstrap_ti_installer";
    platform::MakeFolderPath(folder);
    m_logFolder = folder;
    return m_logFolder;
}

void BootstrapApp::InitLogging()
{
    // Lets every level through, so that trace lines are not dropped before they reach a target.
    wxLog::SetLogLevel(wxLOG_Max);
    const wxString stamp = wxDateTime::Now().Format("%Y_%m_%d__%H_%M_%S");
    const wxString suffix = "_bootstrap.log";
    // OpenNewFile replaces this name when it has to choose another: if the plain name is taken,
    // the file becomes stamp + "_2_bootstrap.log". OnExit needs the name actually used.
    m_logFileName = stamp + suffix;
    // SetActiveTarget hands the old target back to the caller, and the temporary owner deletes it
    // at once. If no file can be created, the old target stays active and start-up continues.
    if (FILE* file = LogFileTarget::OpenNewFile(GetLogFolder(), stamp, suffix, m_logFileName))
        std::unique_ptr<wxLog> previous(wxLog::SetActiveTarget(new LogFileTarget(file)));
    wxLog::SetTimestamp("%Y-%m-%d %H:%M:%S");
    LogFuncSimple().LogSimple(kModule, wxLOG_Info, "################################\n");
    LogFuncSimple().LogSimple(kModule, wxLOG_Info, "log started");
}

void BootstrapApp::OnAssertFailure(const wxChar* file, int line, const wxChar* func, const wxChar* cond,
                                   const wxChar* msg)
{
#ifdef NDEBUG
    // The user could do nothing with it; the log keeps it for the maker.
    const wxString text = wxString::Format("assertion \"%s\" failed in %s at %s:%d: %s", wxString(cond),
                                           wxString(func), wxString(file), line, wxString(msg));
    // The text goes in as an argument, since a condition containing a percent sign would otherwise
    // be read as a format.
    LogFuncSimple().LogSimple(kModule, wxLOG_Error, "%s", text);
#else
    wxApp::OnAssertFailure(file, line, func, cond, msg);
#endif
}

void BootstrapApp::OnInitCmdLine(wxCmdLineParser& parser)
{
    // Adds the toolkit's standard options, such as help, ahead of the installer's own switch.
    wxApp::OnInitCmdLine(parser);
    // Accepted for the callers that pass it; it changes nothing.
    parser.AddSwitch("d", "delete", "application is running from temp");
}

bool BootstrapApp::OnInit()
{
    // A start-up that ends here gets no OnExit: what it made goes now, while the
    // toolkit still runs (the configuration object is also the toolkit's current one).
    const bool started = StartUp();
    // StartUp creates m_context just before it initialises the connections, so a context means
    // that point was reached. Terminate therefore also runs when ConnectionManager::Initialize
    // itself failed. The test is evaluated before ReleaseServices resets the pointer.
    if (!started)
        ReleaseServices(m_context != nullptr);
    return started;
}

// Prepares the run in dependency order. An early return does no cleaning of its own beyond the
// instance checker, because OnInit releases whatever exists by then.
bool BootstrapApp::StartUp()
{
    m_exitRequested = false;
    m_exitCode = EXIT_DONE;
    if (m_analytics)
        m_analytics.reset();

    // The toolkit owns both handlers from here on and deletes them when it shuts down.
    wxImage::AddHandler(new wxPNGHandler());
    wxFileSystem::AddHandler(new wxArchiveFSHandler());

    if (!LoadInternalConfig())
    {
        ShowConfigurationError();
        return false;
    }
    // Must precede InitLogging, which puts the log folder below the vendor data home.
    ApplicationConfig::InitVendorDataHome();
    ApplicationConfig::SetVersion(0, 6, 5);

    wxString appName = ApplicationConfig::ReadString("bootstrap_app_name", "/bootstrap/");
    // Without a configured name the executable's file name is used, less its folder and extension:
    // "/apps/setup.bin" gives "setup".
    if (appName.empty())
        appName = wxFileName(wxStandardPaths::Get().GetExecutablePath()).GetName();
    // The name is stored twice: the analytics code reads it from the configuration, while the
    // translation helper and the instance lock take it from the toolkit.
    ApplicationConfig::SetAppName(appName);
    SetAppName(appName);

    wxString vendor = ApplicationConfig::GetVendorName();
    if (vendor.empty())
    {
        ApplicationConfig::SetVendorName("Velmo");
        vendor = "Velmo";
    }
    SetVendorName(vendor);

    InitLogging();

    LogFuncTracer tracer(kModule, wxLOG_Trace, "OnInit");
    tracer.Log(wxLOG_Info, "Initializing Tessel Installer version: %d.%d.%d", 0, 6, 5);
    LogFuncSimple().LogSimple(kModule, wxLOG_Info, "Running Bootstrap from: '%s'",
                              argc > 0 ? wxString(argv[0]) : wxString());

    // Parses the command line, calling OnInitCmdLine on the way. A help request or an unknown
    // option returns false and ends start-up here, with the log already open to record it.
    if (!wxApp::OnInit())
    {
        tracer.Log(wxLOG_Error, "wxApp::OnInit() returned error");
        return false;
    }

    // Comes before the checks below so that their dialogs can be shown translated.
    m_translationHelper.reset(new LocTranslationHelper(GetAppName(), wxString()));

    if (!CheckOSCompatibility())
        return false;
    if (!CheckAppSignature())
        return false;

    // The toolkit's default lock folder is the home folder as it reads it, which under
    // the C locale can be the password entry's rather than $HOME.
    m_instanceChecker.reset(new wxSingleInstanceChecker());
    // A lock that cannot be created is only a warning: start-up goes on without knowing whether
    // another copy runs.
    if (!m_instanceChecker->Create(GetAppName(), platform::GetHomeDir()))
        tracer.Log(wxLOG_Warning, "wxSingleInstanceChecker::Create returned false.");
    else if (m_instanceChecker->IsAnotherRunning())
    {
        tracer.Log(wxLOG_Error, "Another program instance is already running, aborting.");
        ShowSecondInstanceError();
        m_instanceChecker.reset();
        return false;
    }

    // The one-item menu bar exists for the macOS application menu only; Linux has no
    // application-wide menu bar, so there is none here.

    m_context.reset(new BootstrapContext(this));
    // Placed after the instance check, so that a second copy which leaves there does not delete
    // temporary files the first may still be writing. It also needs the context for the path of
    // the run-state file.
    RemoveStaleReplacements(m_context->GetStatusFilePath());

    tracer.Log(wxLOG_Info, "Initialize ConnectionManager");
    if (!ConnectionManager::Initialize())
        return false;
    CommonSingleton<ConnectionManager>::Instance()->SetForceReconnect(true);

    // Analytics is optional: a failed Init is logged and the installer runs on, with
    // GetAnalyticsTracker returning null.
    if (ApplicationConfig::ReadBool("bootstrap_use_ga", "/analytics/"))
    {
        m_analytics.reset(new GoogleAnalytics());
        // Either setting may be empty, as Init then takes its built-in default.
        m_analytics->Init(ApplicationConfig::ReadString("bootstrap_ga_id", "/analytics/"),
                          ApplicationConfig::ReadString("bootstrap_ga_hostname", "/analytics/"));
        if (!m_analytics->IsInitialized())
            tracer.Log(wxLOG_Error, "Google Analytics cannot be initialized");
    }
    return true;
}

int BootstrapApp::OnRun()
{
    LogFuncTracer tracer(kModule, wxLOG_Trace, "OnRun");
    tracer.Log(wxLOG_Info, "Application starting to run");
    // Otherwise the toolkit would end the main loop when the last window closes, even if the
    // engine still has steps to run. RequestExit turns this back on.
    SetExitOnFrameDelete(false);
    // Called before the main loop starts; an outcome queued meanwhile waits until an event loop
    // runs to deliver it.
    m_context->Run();
    return wxApp::OnRun();
}

namespace {

// How the application ends on each of the engine's final run statuses.
struct RunEnd
{
    int runStatus;
    const char* logLine;
    int exitCode;
    // A restart keeps its saved state for the next start, unless the restored state
    // could not even begin: then the file would stop every later start the same way.
    bool keepsSavedState;
    bool sendsFailedInstall;
    // The visit data survive for the next run.
    bool keepsAnalyticsPreferences;
};

// The three flags are, in order, keepsSavedState, sendsFailedInstall and
// keepsAnalyticsPreferences. Only a restart keeps data for the next start, and only a step error
// reports a failed installation.
const RunEnd kRunEnds[] = {
    {BootstrapEvent::RESTART, "got BootstrapEvent::RESTART", EXIT_RESTART, true, false, true},
    {BootstrapEvent::CANCELLED, "got BootstrapEvent::CANCELLED", EXIT_CANCELLED, false, false, false},
    {BootstrapEvent::STEP_EXECUTION_ERROR, "got BootstrapEvent::STEP_EXECUTION_ERROR", EXIT_STEP_EXECUTION_ERROR,
     false, true, false},
    {BootstrapEvent::DONE, "got BootstrapEvent::DONE", EXIT_DONE, false, false, false},
};

// Returns null for a status without a row. INITIALIZING and RUNNING have none, because
// OnContextEvent deals with them before it looks here.
const RunEnd* FindRunEnd(int runStatus)
{
    for (const RunEnd& end : kRunEnds)
        if (end.runStatus == runStatus)
            return &end;
    return nullptr;
}

} // namespace

void BootstrapApp::OnContextEvent(BootstrapEvent& event)
{
    LogFuncTracer tracer(kModule, wxLOG_Trace, "OnContextEvent");
    const int runStatus = event.GetRunStatus();
    if (runStatus == BootstrapEvent::INITIALIZING || runStatus == BootstrapEvent::RUNNING)
    {
        // No step could be started; the outcome code stays as it is.
        tracer.Log(wxLOG_Info, "got BootstrapEvent::INITIALIZING");
        // Without the error flag these two statuses are merely logged and the run continues.
        if (event.GetErrorFlag())
        {
            if (m_context)
                m_context->ClearSavedState();
            tracer.Log(wxLOG_Error, "received error");
            RequestExit();
        }
        return;
    }

    const RunEnd* end = FindRunEnd(runStatus);
    if (!end)
    {
        tracer.Log(wxLOG_Warning, "unknown event received");
        return;
    }
    tracer.Log(wxLOG_Info, "%s", end->logLine);
    // Only a restart without the error flag leaves the saved state in place.
    if (m_context && (!end->keepsSavedState || event.GetErrorFlag()))
        m_context->ClearSavedState();
    // Once the main loop has been asked to end, a later outcome cannot change the exit code,
    // though its analytics steps below are still carried out.
    if (!m_exitRequested)
    {
        m_exitCode = end->exitCode;
        RequestExit();
    }
    // This can follow RequestExit because the main loop has only been asked to end: the context
    // and the tracker used here are not released until the application exits.
    if (end->sendsFailedInstall)
        SendInstallResultEvent(false);
    if (end->keepsAnalyticsPreferences && m_analytics && m_analytics->IsInitialized())
        m_analytics->SetRemovePreferencesOnExit(false);
}

void BootstrapApp::RequestExit()
{
    SetExitOnFrameDelete(true);
    // With no main loop there is nothing to leave and no window closing to wait for, so the
    // toolkit is told to end the program directly.
    if (!IsMainLoopRunning())
    {
        wxExit();
        return;
    }
    m_exitRequested = true;
    // Discards the queued events of all handlers in the application, so that work already posted
    // does not run while it is closing.
    if (HasPendingEvents())
        DeletePendingEvents();
    // A top-level window is deleted later, from the event loop, and the deletion of the last one
    // ends that loop now that SetExitOnFrameDelete is on. Without a window the loop has to be
    // ended explicitly.
    if (wxWindow* top = GetTopWindow())
        top->Destroy();
    else
        ExitMainLoop();
}

// Takes ownership and passes it on to the event queue. OnContextEvent thus runs later from the
// event loop, not inside the sender's call.
void BootstrapApp::QueueOutcome(std::unique_ptr<BootstrapEvent> event)
{
    QueueEvent(event.release());
}

analytics::ITracker* BootstrapApp::GetAnalyticsTracker() const
{
    if (m_analytics && m_analytics->IsInitialized())
        return m_analytics->GetTracker();
    return nullptr;
}

// Returns the tracker that was given the event, or null when analytics is off and nothing was
// sent.
analytics::ITracker* BootstrapApp::SendInstallResultEvent(bool installed)
{
    analytics::ITracker* tracker = GetAnalyticsTracker();
    if (!tracker)
        return nullptr;

    // Anything but exactly "https", a missing context included, is counted as http.
    const bool https = m_context && m_context->GetInstallationUrlType() == "https";
    tracker->TrackEvent(MakeInstallerAnalyticsEvent(https, installed ? "install_ok" : "install_failed"));
    return tracker;
}

// Used once per start: the toolkit does not call OnExit after OnInit has returned false. The
// context goes first, while the connections and the configuration still exist, and the
// configuration goes last.
void BootstrapApp::ReleaseServices(bool connectionsUsed)
{
    m_context.reset();

    m_translationHelper.reset();
    m_instanceChecker.reset();

    if (connectionsUsed)
        ConnectionManager::Terminate();
    ApplicationConfig::Destroy();
}

int BootstrapApp::OnExit()
{
    LogFuncTracer tracer(kModule, wxLOG_Trace, "OnExit");
    // Only a completed run records its log file and folders with the installer log; cancelled,
    // failed and restarting runs skip this.
    if (m_exitCode == EXIT_DONE)
    {
        InstallerLogWriter* writer = CommonSingleton<InstallerLogSingleton>::Instance()->GetWriter();
        if (writer)
        {
            // Listed from the inside out: the log file, its folder, then the vendor data home that
            // contains them.
            writer->AddFile(m_logFolder + "/" + m_logFileName);
            writer->AddFolder(m_logFolder);
            wxString home = ApplicationConfig::GetVendorDataHome();
            // Drops trailing separators but stops at one character, so "/data/app//" becomes
            // "/data/app" while a bare "/" stays whole.
            while (home.length() > 1 && home.EndsWith(wxFileName::GetPathSeparator()))
                home.RemoveLast();
            writer->AddFolder(home);
        }
    }

    // Has to follow the recording above, which still reads the vendor data home from the
    // configuration.
    ReleaseServices(true);

    // Flushed last, so that lines logged while the services were released reach the file too.
    if (wxLog* log = wxLog::GetActiveTarget())
        log->Flush();
    return m_exitCode;
}
