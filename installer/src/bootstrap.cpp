/*
 * Runs the installer engine inside the wxWidgets event loop and turns the event it ends with into
 * an exit code. OnInit must succeed first, because it reads the configuration and builds the
 * engine that OnRun starts. The engine's outcome arrives in OnContextEvent, which chooses
 * m_exitCode, deletes saved run state that must not be resumed and asks the loop to end through
 * RequestExit. OnExit then records the log paths, takes the services down in a fixed order and
 * returns the code.
 */
#include "bootstrap.h"

#include "ApplicationConfig.h"
#include "BootstrapContext.h"
#include "CommonSingleton.h"
#include "GoogleAnalytics.h"
#include "InstallerLogSingleton.h"
#include "LocTranslationHelper.h"
#include "LogHelper.h"
#include "analytics/Tracker.h"
#include "connection/ConnectionManager.h"
#include "platform/MainBundle.h"

#include <wx/filename.h>
#include <wx/stdpaths.h>
#include <wx/log.h>
#include <wx/window.h>

wxBEGIN_EVENT_TABLE(BootstrapApp, wxApp)
    EVT_BOOTSTRAP_EVENT(BootstrapApp::OnContextEvent)
wxEND_EVENT_TABLE()

BootstrapApp::BootstrapApp()
    : m_context(nullptr), m_exitRequested(false), m_exitCode(EXIT_DONE)
{
}

// wxWidgets skips OnExit when OnInit fails, so the helpers are released here as well; after a
// normal exit the pointers that OnExit already reset are empty and reset does nothing.
BootstrapApp::~BootstrapApp()
{
    m_analytics.reset();
    m_instanceChecker.reset();
    m_translationHelper.reset();
}

// Stand-in start-up until the real sequence exists: lines go to standard error
// instead of the log file; only the configuration, the names, the translations and
// the engine are set up.
bool BootstrapApp::OnInit()
{
    m_exitRequested = false;
    m_exitCode = EXIT_DONE;
    m_analytics.reset();

    // SetActiveTarget returns the previous target and leaves it to the caller, hence the delete;
    // the new target belongs to wxLog.
    delete wxLog::SetActiveTarget(new wxLogStderr());
    wxLog::SetLogLevel(wxLOG_Max);

    wxArrayString required;
    for (const char* group : {"/vendor/", "/assets/", "/bootstrap/", "/packages/"})
        required.push_back(group);
    // The bundle's resources come first; the path relative to the working directory is tried only
    // when that fails, and start-up stops only when both fail.
    if (!ApplicationConfig::SetAndCheckConfigFile(
            platform::GetMainBundleResourcesDir() + "/cfg/bootstrap.ini", required, false) &&
        !ApplicationConfig::SetAndCheckConfigFile("cfg/bootstrap.ini", required, false))
    {
        wxLogError("Cannot read internal configuration file: %s", ApplicationConfig::GetLastError());
        return false;
    }
    ApplicationConfig::InitVendorDataHome();
    ApplicationConfig::SetVersion(0, 6, 5);
    wxString appName = ApplicationConfig::ReadString("bootstrap_app_name", "/bootstrap/");
    // Without a configured name the executable's base name serves: /opt/setup.bin gives "setup".
    if (appName.empty())
        appName = wxFileName(wxStandardPaths::Get().GetExecutablePath()).GetName();
    // The engine builds its status file path from the application and vendor names held here, so
    // both must be settled before Run. A changed name means a changed path, where an interrupted
    // run is no longer found.
    ApplicationConfig::SetAppName(appName);
    SetAppName(appName);
    wxString vendor = ApplicationConfig::GetVendorName();
    if (vendor.empty())
    {
        vendor = "Velmo";
        ApplicationConfig::SetVendorName(vendor);
    }
    SetVendorName(vendor);

    m_translationHelper.reset(new LocTranslationHelper(appName, wxString()));
    m_context = new BootstrapContext();
    return true;
}

int BootstrapApp::OnRun()
{
    LogFuncTracer tracer("bootstrap", wxLOG_Trace, "OnRun");
    tracer.Log(wxLOG_Info, "Application starting to run");
    // Closing the last window must not end the loop while the engine still has steps to run;
    // RequestExit switches this back on.
    SetExitOnFrameDelete(false);
    m_context->Run();
    return wxApp::OnRun();
}

void BootstrapApp::OnContextEvent(BootstrapEvent& event)
{
    LogFuncTracer tracer("bootstrap", wxLOG_Trace, "OnContextEvent");
    switch (event.GetRunStatus())
    {
    // ExecuteNextState posts one of these with the error flag when the first state cannot be
    // created: INITIALIZING if no status was restored, RUNNING if that was the saved status.
    // Without the flag only a line is logged.
    case BootstrapEvent::INITIALIZING:
    case BootstrapEvent::RUNNING:
        tracer.Log(wxLOG_Info, "got BootstrapEvent::INITIALIZING");
        if (event.GetErrorFlag())
        {
            if (m_context)
                m_context->ClearSavedState();
            tracer.Log(wxLOG_Error, "received error");
            RequestExit();
        }
        break;
    case BootstrapEvent::RESTART:
        tracer.Log(wxLOG_Info, "got BootstrapEvent::RESTART");
        // A restored restart whose state cannot start would fail the same way at
        // every later start if its file stayed.
        if (event.GetErrorFlag() && m_context)
            m_context->ClearSavedState();
        // Once an exit is under way, a later outcome must not replace the code already chosen.
        if (!m_exitRequested)
        {
            m_exitCode = EXIT_RESTART;
            RequestExit();
        }
        if (m_analytics && m_analytics->IsInitialized())
            m_analytics->SetRemovePreferencesOnExit(false);
        break;
    case BootstrapEvent::CANCELLED:
        tracer.Log(wxLOG_Info, "got BootstrapEvent::CANCELLED");
        if (m_context)
            m_context->ClearSavedState();
        if (!m_exitRequested)
        {
            m_exitCode = EXIT_CANCELLED;
            RequestExit();
        }
        break;
    case BootstrapEvent::STEP_EXECUTION_ERROR:
        tracer.Log(wxLOG_Info, "got BootstrapEvent::STEP_EXECUTION_ERROR");
        if (m_context)
            m_context->ClearSavedState();
        if (!m_exitRequested)
        {
            m_exitCode = EXIT_STEP_EXECUTION_ERROR;
            RequestExit();
        }
        // RequestExit only asks a running loop to stop, so control comes back and the failure can
        // still be reported.
        SendInstallResultEvent(false);
        break;
    case BootstrapEvent::DONE:
        tracer.Log(wxLOG_Info, "got BootstrapEvent::DONE");
        if (m_context)
            m_context->ClearSavedState();
        if (!m_exitRequested)
        {
            m_exitCode = EXIT_DONE;
            RequestExit();
        }
        break;
    default:
        tracer.Log(wxLOG_Warning, "unknown event received");
        break;
    }
}

void BootstrapApp::RequestExit()
{
    // Must precede Destroy: with the flag on, the loop ends by itself once the last top-level
    // window is gone.
    SetExitOnFrameDelete(true);
    if (!IsMainLoopRunning())
    {
        wxExit();
        return;
    }
    m_exitRequested = true;
    // Drops what is still queued, so that no waiting step report moves the engine on during
    // shutdown.
    if (HasPendingEvents())
        DeletePendingEvents();
    if (wxWindow* top = GetTopWindow())
        top->Destroy();
    else
        ExitMainLoop();
}

analytics::ITracker* BootstrapApp::GetAnalyticsTracker() const
{
    if (m_analytics && m_analytics->IsInitialized())
        return m_analytics->GetTracker();
    return nullptr;
}

analytics::ITracker* BootstrapApp::SendInstallResultEvent(bool installed)
{
    analytics::ITracker* tracker = GetAnalyticsTracker();
    if (!tracker)
        return nullptr;

    // Built-in defaults stand in until the analytics texts exist.
    const wxString category =
        ApplicationConfig::GetValue("/analytics/operations/", "category", "installer");
    // Without an engine, or with a type other than "https" such as the "null" of an unset
    // property, the http group is used.
    const bool https = m_context && m_context->GetInstallationUrlType() == "https";
    const wxString group =
        https ? "/analytics/operations/https/" : "/analytics/operations/http/";
    const wxString key = installed ? "install_ok" : "install_failed";
    // The key doubles as the default text: a failed install with no configured action is sent as
    // "install_failed".
    const wxString action = ApplicationConfig::GetValue(group, key, key);
    const wxString label = ApplicationConfig::GetVersion();
    tracker->TrackEvent(analytics::EventRequestType(category, action, wxString(), label, wxString()));
    return tracker;
}

int BootstrapApp::OnExit()
{
    LogFuncTracer tracer("bootstrap", wxLOG_Trace, "OnExit");
    if (m_exitCode == EXIT_DONE)
    {
        // The paths are collected while ApplicationConfig still exists, since it supplies the data
        // home.
        InstallerLogWriter* writer = CommonSingleton<InstallerLogSingleton>::Instance()->GetWriter();
        if (writer)
        {
            writer->AddFile(m_logFolder + "/" + m_logFileName);
            writer->AddFolder(m_logFolder);
            wxString home = ApplicationConfig::GetVendorDataHome();
            // Strips trailing separators but keeps the last character: "/data/app//" becomes
            // "/data/app" and "/" stays as it is.
            while (home.length() > 1 && home.EndsWith(wxFileName::GetPathSeparator()))
                home.RemoveLast();
            writer->AddFolder(home);
        }
    }

    // The engine goes before the helpers, the connection manager and the configuration, so nothing
    // it uses disappears while it is being destroyed.
    delete m_context;
    m_context = nullptr;

    m_translationHelper.reset();
    m_instanceChecker.reset();

    ConnectionManager::Terminate();
    ApplicationConfig::Destroy();

    if (wxLog* log = wxLog::GetActiveTarget())
        log->Flush();
    return m_exitCode;
}
