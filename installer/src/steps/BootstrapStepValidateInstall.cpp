/*
 * Has the installed application's signatures checked on a worker thread and turns the outcome into
 * the next state. ExecuteStep launches the worker, whose responses arrive in OnValidatorResponse:
 * the first starts the timer and the progress display, a finishing one leads to
 * DoHandleValidationFinished. That method joins the worker before it reads m_results. The step
 * goes on without a question only if the overall result and each stored result are good; otherwise
 * the user decides.
 */
#include "steps/BootstrapStepValidateInstall.h"

#include "verifier/AppCertVerifier.h"
#include "engine/BootstrapContext.h"
#include "steps/InstallValidatorThread.h"
#include "messages/LocMessages.h"
#include "log/LogHelper.h"
#include "engine/StateFactory.h"
#include "dialogs/QenMessageDialog.h"

#include <wx/intl.h>

namespace {

const char* const kModule = BootstrapStepValidateInstall::kLogModule;

StateCreatorImpl<BootstrapStepValidateInstall> g_creator(STATE_VALIDATE_INSTALL);

} // namespace

// The timer's id 0 must match the id given to Bind and Unbind, or OnTimer would not receive its
// events.
BootstrapStepValidateInstall::BootstrapStepValidateInstall()
    : m_timer(this, 0), m_context(nullptr), m_timerBound(false)
{
}

BootstrapStepValidateInstall::~BootstrapStepValidateInstall()
{
    StopTimer();
}

int BootstrapStepValidateInstall::GetStateType() const
{
    return STATE_VALIDATE_INSTALL;
}

void BootstrapStepValidateInstall::ExecuteStep(BootstrapContext* context)
{
    LogFuncTracer tracer(kModule, wxLOG_Trace, __FILE__, "ExecuteStep", __LINE__);
    m_context = context;
    const wxString folder = context->GetApplicationInstalledPath();
    // The lambda holds folder by reference, so it must not be called after ExecuteStep has
    // returned.
    m_worker.Launch(*this, context, tracer, "Could not start validator thread",
                    new InstallValidatorThread(this, context->m_platform),
                    [&folder](InstallValidatorThread& thread) { return thread.StartValidation(folder); },
                    _("Validating install"));
}

void BootstrapStepValidateInstall::AddVerifyResult(const wxString& path, int result)
{
    // insert keeps the first result for a path; a second one for the same path changes nothing.
    m_results.insert(std::make_pair(path, result));
}

void BootstrapStepValidateInstall::OnTimer(wxTimerEvent&)
{
}

void BootstrapStepValidateInstall::OnValidatorResponse(ValidatorResponse response)
{
    switch (response.kind)
    {
    case VALIDATION_STARTED:
        // Keeps a repeated start response from binding the handler twice, which a single Unbind
        // would not undo.
        if (!m_timerBound)
        {
            Bind(wxEVT_TIMER, &BootstrapStepValidateInstall::OnTimer, this, 0);
            m_timerBound = true;
        }
        m_timer.Start(1000);
        m_worker.Pulse();
        break;
    case VALIDATION_FINISHED:
        DoHandleValidationFinished(response);
        break;
    case VALIDATION_NO_FILES:
        // Nothing could be checked: the user decides, as for a bundle that cannot be
        // trusted (the worker's result says "error").
        DoHandleValidationFinished(response);
        break;
    default:
        break;
    }
}

void BootstrapStepValidateInstall::DoHandleValidationFinished(const ValidatorResponse& response)
{
    LogFuncTracer tracer(kModule, wxLOG_Trace, __FILE__, "DoHandleValidationFinished", __LINE__);
    StopTimer();
    m_worker.CloseProgress();

    // Chooses the log line only; the decision follows after the join.
    switch (response.result)
    {
    case CERT_OK:
        tracer.Log(wxLOG_Info, "Verification success");
        break;
    case CERT_NOT_TRUSTED:
        tracer.Log(wxLOG_Error, "Verification not trusted");
        break;
    case CERT_EXPIRED:
        tracer.Log(wxLOG_Error, "Verification cerificates expired");
        break;
    default:
        tracer.Log(wxLOG_Error, "Verification unknown error");
        break;
    }
    // The worker fills m_results without a lock, so the map may be read only once the thread has
    // ended.
    m_worker.Join();

    if (response.result == CERT_OK)
    {
        // Looks for the first result other than 0. With results 0, 0, 3 it stops at the third; an
        // empty map counts as good.
        std::map<wxString, int>::const_iterator bad = m_results.begin();
        while (bad != m_results.end() && bad->second == 0)
            ++bad;
        if (bad == m_results.end())
        {
            ReturnStatus(m_context, STATE_VALIDATE_INSTALL, STATE_FINALIZE, STATUS_OK);
            return;
        }
        tracer.Log(wxLOG_Warning, "File '%s' certificate is not valid.", bad->first);
    }

    QenMessageDialog dialog(MsgAppTitle(), wxString(), BTN_YES | BTN_NO, LAYOUT_FOOTER_BETWEEN, nullptr);
    dialog.SetMessage("Application is untrusted.\nDo you want to continue the installation?");
    dialog.SetBannerText(MsgInstallationHeader());
    if (dialog.ShowModal() == wxID_YES)
    {
        ReturnStatus(m_context, STATE_VALIDATE_INSTALL, STATE_FINALIZE, STATUS_OK);
        return;
    }
    // The path is kept but the flag goes back to 0, the value the requirements step's Unexecute
    // tests before it removes the folder.
    m_context->SetApplicationInstalled(0, m_context->GetApplicationInstalledPath());
    ReturnStatus(m_context, STATE_VALIDATE_INSTALL, STATE_NONE, STATUS_CANCELLED);
}

// Can be called repeatedly: the finish handler and the destructor both use it, and the flag makes
// sure Unbind runs only for a bound handler.
void BootstrapStepValidateInstall::StopTimer()
{
    m_timer.Stop();
    if (m_timerBound)
    {
        Unbind(wxEVT_TIMER, &BootstrapStepValidateInstall::OnTimer, this, 0);
        m_timerBound = false;
    }
}
