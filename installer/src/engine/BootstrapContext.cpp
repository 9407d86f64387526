/*
 * Drives the installation as a chain of states. Run chooses the first state, either the
 * requirements check or the one an interrupted run had planned next, and a running step answers
 * with a StepReturnEvent. An expected report goes to ChangeStep, which saves the run state,
 * remembers the step for undo, and then creates the next step or ends the chain. Errors and
 * cancellation undo the remembered steps. The outcome leaves as a BootstrapEvent carrying
 * m_runStatus, so that field must be set before posting.
 */
#include "engine/BootstrapContext.h"

#include "engine/BootstrapHost.h"
#include "engine/BootstrapStateBase.h"
#include "base/CommonSingleton.h"
#include "record/InstallerLogSingleton.h"
#include "engine/KnownFoldersCleanerMap.h"
#include "log/LogHelper.h"
#include "state/PropertyList.h"
#include "engine/StateFactory.h"
#include "state/StateSerializer.h"
#include "engine/StepReturnEvent.h"
#include "platform/OsIdentity.h"

#include <wx/app.h>

#include <cstdint>
#include <memory>

namespace {

// The result is only a tag. Where long has 32 bits, a 64-bit address loses its upper half, so it
// must not be turned back into a pointer.
long Identity(const void* object)
{
    return static_cast<long>(reinterpret_cast<intptr_t>(object));
}

} // namespace

BootstrapContext::BootstrapContext(BootstrapHost* host)
    : m_host(host), m_runStatus(BootstrapEvent::INITIALIZING), m_platform(PLATFORM_UNSUPPORTED),
      m_saveEnabled(false), m_nextStateId(STATE_NONE)
{
    m_platform = PlatformFromOsId(platform::GetOsIdentity().family);
    if (m_platform == PLATFORM_UNSUPPORTED)
        LogFuncSimple().LogSimple(kLogModule, wxLOG_Error, "Unsupported operating system detected");

    m_properties.reset(new PropertyList("class", Identity(this)));
    m_cleaner.reset(new KnownFoldersCleanerMap());
    // Unbind removes the handler only when given these same arguments, so UnbindStepReturn has to
    // mirror this call.
    Bind(EVT_STEP_RETURN, &BootstrapContext::OnStateReturnStatus, this, STEP_RETURN_EVENT_ID);
}

BootstrapContext::~BootstrapContext()
{
    m_executedSteps.clear();
    m_properties.reset();
    m_cleaner.reset();
    m_serializer.reset();
    m_statusFile.Clear();
    m_nextStep.reset();
}

// The wxOS constants tested here are masks covering several ids, hence & instead of ==:
// wxOS_WINDOWS_NT matches wxOS_WINDOWS, while wxOS_UNIX_LINUX matches neither mask and is
// unsupported.
int BootstrapContext::PlatformFromOsId(int osId)
{
    if (osId & wxOS_MAC)
        return PLATFORM_MAC;
    if (osId & wxOS_WINDOWS)
        return PLATFORM_WINDOWS;
    return PLATFORM_UNSUPPORTED;
}

void BootstrapContext::Run()
{
    LogFuncTracer tracer(kLogModule, wxLOG_Trace, __FILE__, "Run", __LINE__);
    m_runStatus = BootstrapEvent::INITIALIZING;
    m_executedSteps.clear();
    if (m_nextStep)
    {
        m_nextStep.reset();
        tracer.Log(wxLOG_Warning, "BootstrapContext::Run -> m_nextStep should be empty when starting");
    }
    // This default has to be set before the status check, which overwrites it when a run is
    // resumed and also refills the step list cleared above.
    m_nextStateId = STATE_REQS_CHECK;
    CheckBootstrapLastRunStatus();
    ExecuteNextState();
}

void BootstrapContext::ExecuteNextState()
{
    m_nextStep.reset(BootstrapStateFactory(m_nextStateId));
    if (m_nextStep && m_nextStep->GetStateType() == m_nextStateId)
    {
        // Set before the step starts, because IsReportExpected drops reports in any other status.
        m_runStatus = BootstrapEvent::RUNNING;
        m_nextStep->ExecuteStep(this);
        return;
    }
    PostBootstrapEvent(true);
}

bool BootstrapContext::IsReportExpected(const StepReturnEvent& event) const
{
    // Only the running step may report, and only once: a report after the chain has
    // ended, or a second one from a step that already reported, is dropped.
    return m_runStatus == BootstrapEvent::RUNNING && m_nextStep &&
           m_nextStep->GetStateType() == event.GetFromState();
}

void BootstrapContext::OnStateReturnStatus(StepReturnEvent& event)
{
    LogFuncSimple().LogSimple(kLogModule, wxLOG_Info,
                              "OnStateReturnStatus: received event from state: %d status: %d",
                              event.GetFromState(), event.GetStatus());
    if (!IsReportExpected(event))
    {
        LogFuncSimple().LogSimple(kLogModule, wxLOG_Warning,
                                  "ignoring a report that no running step is waiting for");
        return;
    }
    ChangeStep(event.GetNextState(), event.GetStatus());
}

void BootstrapContext::UnbindStepReturn()
{
    Unbind(EVT_STEP_RETURN, &BootstrapContext::OnStateReturnStatus, this, STEP_RETURN_EVENT_ID);
}

void BootstrapContext::ChangeStep(int next, int status)
{
    LogFuncTracer tracer(kLogModule, wxLOG_Trace, __FILE__, "ChangeStep", __LINE__);

    // A finished chain skips the save and the undo list; the application deletes the status file
    // when it receives DONE.
    if (status == STATUS_DONE)
    {
        UnbindStepReturn();
        tracer.Log(wxLOG_Info, "last step done");
        m_runStatus = BootstrapEvent::DONE;
        PostBootstrapEvent(false);
        return;
    }

    // Saved before m_runStatus changes, so the file says RUNNING even when the step reports an
    // error. The step's own status is stored beside it.
    DoSaveState(next, status);
    // The reporting step is remembered before the status is examined, so a step that failed
    // halfway is undone together with the earlier ones.
    if (m_nextStep)
    {
        // A step restored from an interrupted run gives way to the one that ran now.
        const int type = m_nextStep->GetStateType();
        bool known = false;
        for (size_t i = 0; i < m_executedSteps.size(); ++i)
        {
            if (m_executedSteps[i]->GetStateType() != type)
                continue;
            m_executedSteps[i] = m_nextStep;
            known = true;
        }
        if (!known)
            m_executedSteps.push_back(m_nextStep);
    }

    switch (status)
    {
    case STATUS_CANCELLED:
        tracer.Log(wxLOG_Info, "State cancelled");
        UndoExecutedSteps();
        m_runStatus = BootstrapEvent::CANCELLED;
        PostBootstrapEvent(true);
        break;
    case STATUS_ERROR:
        UnbindStepReturn();
        tracer.Log(wxLOG_Error, "State returned error ... will undo all steps");
        UndoExecutedSteps();
        m_runStatus = BootstrapEvent::STEP_EXECUTION_ERROR;
        PostBootstrapEvent(true);
        break;
    case STATUS_OK:
        // Only the engine's current reference is dropped; the shared pointer in m_executedSteps
        // keeps the finished step alive for a later undo.
        m_nextStep.reset();
        m_nextStep.reset(BootstrapStateFactory(next));
        if (m_nextStep)
        {
            m_nextStep->ExecuteStep(this);
            break;
        }
        m_runStatus = BootstrapEvent::STEP_EXECUTION_ERROR;
        PostBootstrapEvent(true);
        tracer.Log(wxLOG_Error, "BootstrapStateFactory returned NULL - unsupported state");
        break;
    default:
        tracer.Log(wxLOG_Error, "Unknown status");
        UnbindStepReturn();
        m_runStatus = BootstrapEvent::STEP_EXECUTION_ERROR;
        PostBootstrapEvent(true);
        break;
    }
}

void BootstrapContext::UndoExecutedSteps()
{
    // Writes after this point are lost on purpose: an undone install is not recorded.
    CommonSingleton<InstallerLogSingleton>::Destroy();
    // Undoes the newest step first: steps 1, 2, 3 are undone as 3, 2, 1. Counting from size() down
    // to 1 keeps the unsigned index from wrapping below zero.
    for (size_t i = m_executedSteps.size(); i > 0; --i)
        m_executedSteps[i - 1]->Unexecute(this);
}

void BootstrapContext::PostBootstrapEvent(bool error)
{
    std::unique_ptr<BootstrapEvent> event(new BootstrapEvent(this, m_runStatus));
    event->SetErrorFlag(error);
    if (m_host)
        m_host->QueueOutcome(std::move(event));
    else if (wxTheApp)
        wxTheApp->QueueEvent(event.release());
}
