#pragma once

#include "app/ExitCode.h"
#include "app/GoogleAnalytics.h"
#include "engine/BootstrapContext.h"
#include "engine/BootstrapEvent.h"
#include "engine/BootstrapHost.h"
#include "translation/LocTranslationHelper.h"

#include <wx/app.h>
#include <wx/snglinst.h>
#include <wx/string.h>

#include <memory>

namespace analytics {
class ITracker;
}

// The application object: owns the engine, runs it in the event loop and turns its
// outcome into the outcome code. It is the engine's host.
class BootstrapApp : public wxApp, public BootstrapHost
{
public:
    BootstrapApp();
    ~BootstrapApp() override;

    bool OnInit() override;
    void OnInitCmdLine(wxCmdLineParser& parser) override;
    int OnRun() override;
    int OnExit() override;
    // In a release build an assertion is logged, never shown in a dialog.
    void OnAssertFailure(const wxChar* file, int line, const wxChar* func, const wxChar* cond,
                         const wxChar* msg) override;

    void OnContextEvent(BootstrapEvent& event);
    void RequestExit();
    analytics::ITracker* SendInstallResultEvent(bool installed) override;

    LocTranslationHelper* GetTranslationHelper() const override { return m_translationHelper.get(); }
    analytics::ITracker* GetAnalyticsTracker() const override;
    void QueueOutcome(std::unique_ptr<BootstrapEvent> event) override;

    int GetExitCode() const { return m_exitCode; }

    // The log file's folder under the vendor data home, created on first use.
    wxString GetLogFolder();
    // Opens this run's log file and makes it the log target.
    void InitLogging();

protected:
    // The engine, the helpers and the configuration, in the exit hook's order; the
    // download is cancelled only when the connection manager was set up.
    void ReleaseServices(bool connectionsUsed);

    wxString m_logFolder;
    wxString m_logFileName;
    std::unique_ptr<BootstrapContext> m_context;
    std::unique_ptr<LocTranslationHelper> m_translationHelper;
    std::unique_ptr<wxSingleInstanceChecker> m_instanceChecker;
    std::unique_ptr<GoogleAnalytics> m_analytics;
    bool m_exitRequested;
    int m_exitCode;

private:
    bool StartUp();

    wxDECLARE_EVENT_TABLE();
};

wxDECLARE_APP(BootstrapApp);

// Start-up checks of OnInit. Each explains a failure in a dialog before it returns
// false.
bool LoadInternalConfig();
bool CheckOSCompatibility();
bool CheckAppSignature();
// The signature warning for a verification result other than CERT_OK; true when the
// user chooses to run the installer anyway.
bool AcceptUnverifiedSignature(int result, const wxString& details);
