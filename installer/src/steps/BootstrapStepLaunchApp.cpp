/*
 * Ends an installation by starting the installed application, if the configuration names one.
 * ExecuteStep checks that the context reports an installed application, splits the configured
 * entry into name and arguments, and passes them to LaunchApplication, which finds the bundle's
 * executable and starts it detached.
 */
#include "steps/BootstrapStepLaunchApp.h"

#include "config/ApplicationConfig.h"
#include "engine/BootstrapContext.h"
#include "config/BundleInfo.h"
#include "files/FileHelpers.h"
#include "log/LogHelper.h"
#include "engine/StateFactory.h"
#include "platform/DetachedProcess.h"

#include <cstdlib>
#include <vector>

namespace {

const char* const kModule = "StepLaunchApp";

StateCreatorImpl<BootstrapStepLaunchApp> s_creator(STATE_LAUNCH_APP);

} // namespace

BootstrapStepLaunchApp::BootstrapStepLaunchApp() : m_context(nullptr)
{
}

void BootstrapStepLaunchApp::ExecuteStep(BootstrapContext* context)
{
    LogFuncTracer tracer(kModule, wxLOG_Trace, "ExecuteStep");
    m_context = context;
    int installed = 0;
    const wxString installPath = context->GetApplicationInstalled(installed);
    // The count starts at 0 and only exactly 1 is accepted; anything else ends the run with an
    // error.
    if (installed != 1)
    {
        tracer.Log(wxLOG_Error, "Application is not installed");
        ReturnStatus(context, STATE_LAUNCH_APP, STATE_NONE, STATUS_ERROR);
        return;
    }

    // An empty name means there is nothing to launch, and the run still ends as done.
    wxString name;
    wxString arguments;
    SplitKeyValue(ApplicationConfig::GetValue("/packages/", "tl_launch_app_name"), '=', '"', name,
                  arguments);
    // A failed start does not change the outcome: the installation itself is done.
    if (!name.empty())
        LaunchApplication(installPath, name, arguments);
    ReturnStatus(context, STATE_LAUNCH_APP, STATE_NONE, STATUS_DONE);
}

bool BootstrapStepLaunchApp::LaunchApplication(const wxString& folder, const wxString& name,
                                               const wxString& arguments)
{
    // A new instance of the bundle's own executable, the argument text as one argument:
    // nothing in it is split, quoted or interpreted.
    const wxString bundle = folder + "/" + name;
    // The returned string is heap memory that this function must release: it is copied into argv
    // first, then freed.
    char* found = GetBundleExecutablePath(bundle.utf8_str());
    if (!found)
    {
        LogFuncSimple().LogSimple(kModule, wxLOG_Warning, "Cannot start %s: no bundle executable",
                                  bundle);
        return false;
    }
    std::vector<wxString> argv{wxString::FromUTF8(found)};
    free(found);
    // An empty text is left out, as it would otherwise reach the application as an empty argument.
    if (!arguments.empty())
        argv.push_back(arguments);
    wxString error;
    if (!platform::StartDetached(argv, &error))
    {
        LogFuncSimple().LogSimple(kModule, wxLOG_Warning, "%s", error);
        return false;
    }
    return true;
}
