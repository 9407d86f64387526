// The engine's run-state file: saved after every step report, read back at the next
// start to continue an interrupted run.
#include "engine/BootstrapContext.h"

#include "config/ApplicationConfig.h"
#include "engine/BootstrapStateBase.h"
#include "log/LogHelper.h"
#include "state/PropertyList.h"
#include "engine/StateFactory.h"
#include "state/StatePersister.h"
#include "state/StateSerializer.h"
#include "platform/UserFolders.h"

#include <cstdint>
#include <memory>

namespace {

// The loading serializer and the fresh one are both made with this root name, so one run's file is
// read under the name it was saved with.
const char* const kStatusRootName = "bootstrap";

} // namespace

// The next start finds an interrupted run only if this yields the same path again. With root
// /home/u, vendor V, application A and no configured file name it is /home/u/V/A/bootstrap.xml; an
// empty vendor or application name just drops its level.
wxString BootstrapContext::GetStatusFilePath() const
{
    wxFileName file = wxFileName::DirName(platform::GetUserDataRoot());
    const wxString vendor = ApplicationConfig::GetVendorName();
    const wxString app = ApplicationConfig::GetAppName();
    if (!vendor.empty())
        file.AppendDir(vendor);
    if (!app.empty())
        file.AppendDir(app);
    file.SetFullName(
        ApplicationConfig::GetValue("/bootstrap/", "bootstrap_status_file_name", "bootstrap.xml"));
    return file.GetFullPath();
}

// Folder levels made here are collected in m_createdStatusFolders, from which ClearSavedState
// later registers them for removal.
bool BootstrapContext::PrepareStatusFolder(const wxString& path)
{
    return platform::MakeFolderPath(wxFileName(path).GetPath(), &m_createdStatusFolders);
}

bool BootstrapContext::MoveAsideUnreadable(const wxString& path)
{
    // Left in place, a damaged file would switch saving off for every later run.
    const wxString aside = path + ".unreadable";
    // The last argument allows overwriting, so a file set aside by an earlier run does not block
    // the move.
    if (!wxRenameFile(path, aside, true))
    {
        LogFuncSimple().LogSimple(kLogModule, wxLOG_Error,
                                  "cannot move the unreadable status file %s aside", path);
        return false;
    }
    LogFuncSimple().LogSimple(kLogModule, wxLOG_Warning,
                              "status file %s cannot be read: moved to %s, starting a fresh run",
                              path, aside);
    return true;
}

void BootstrapContext::CheckBootstrapLastRunStatus()
{
    LogFuncTracer tracer(kLogModule, wxLOG_Trace, __FILE__, "CheckBootstrapLastRunStatus", __LINE__);
    const wxString path = GetStatusFilePath();
    // Set before any early return, since DoSaveState and ClearSavedState take the path from here.
    m_statusFile = path;

    if (wxFileName::FileExists(path))
    {
        m_serializer.reset(new StateSerializer(kStatusRootName));
        if (m_serializer->DoLoadXml(path))
        {
            tracer.Log(wxLOG_Info, "will restore last state from %s", path);
            // A run that starts over must not leave the old run's states behind: a
            // later resume would find their properties first.
            if (!RestoreLastStateFromFile())
                m_serializer.reset(new StateSerializer(kStatusRootName));
            // Saving is on whether or not the state was restored; after a refused restore the next
            // save replaces the old file's contents.
            m_saveEnabled = true;
            return;
        }
        // If the move fails, saving stays off: the installation still runs, but it cannot be
        // resumed and the damaged file is left untouched.
        if (!MoveAsideUnreadable(path))
            return;
    }

    // Reached when there was no file or the damaged one was moved away. If the folder cannot be
    // made, saving stays off as well.
    if (PrepareStatusFolder(path))
    {
        tracer.Log(wxLOG_Info, "created folder for status file: %s", path);
        m_saveEnabled = true;
        m_serializer.reset(new StateSerializer(kStatusRootName));
    }
}

bool BootstrapContext::RestoreLastStateFromFile()
{
    LogFuncTracer tracer(kLogModule, wxLOG_Trace, "RestoreLastStateFromFile");

    long lastState = -1;
    long lastStatus = 0;
    long next = -1;
    long number = 0;
    // Each attribute is parsed into number and copied only on success, so a missing or malformed
    // one leaves the default set above.
    if (m_serializer->GetRootAttribute("LastRunState").ToLong(&number, 10))
    {
        lastState = number;
        tracer.Log(wxLOG_Info, "restored LastRunState %d", static_cast<int>(lastState));
    }
    if (m_serializer->GetRootAttribute("LastRunStatus").ToLong(&number, 10))
    {
        lastStatus = number;
        tracer.Log(wxLOG_Info, "restored LastRunStatus %d", static_cast<int>(lastStatus));
        // Kept even if the restore is refused below. When the first state cannot be created,
        // ExecuteNextState posts this status, which is how a failed restart reaches the
        // application as RESTART with the error flag.
        m_runStatus = static_cast<int>(lastStatus);
    }
    if (m_serializer->GetRootAttribute("NextState").ToLong(&number, 10))
    {
        next = number;
        tracer.Log(wxLOG_Info, "restored NextState %d", static_cast<int>(next));
    }

    // Only RUNNING and RESTART can be resumed; with any other status the caller discards the
    // loaded states and the run begins at the default first state.
    switch (lastStatus)
    {
    case BootstrapEvent::RUNNING:
        tracer.Log(wxLOG_Info,
                   "last known State result was OK and will be continued to next planned state state %d",
                   static_cast<int>(next));
        break;
    case BootstrapEvent::STEP_EXECUTION_ERROR:
        tracer.Log(wxLOG_Info, "State was ERROR and will be executed from last OK state");
        return false;
    case BootstrapEvent::RESTART:
        tracer.Log(wxLOG_Info, "last known State was RESTART and will be restored from state %d",
                   static_cast<int>(next));
        if (next == STATE_NONE)
        {
            tracer.Log(wxLOG_Warning, "Wrong state id: '%d' ... state will be not Restored !!",
                       static_cast<int>(next));
            return false;
        }
        break;
    default:
        return false;
    }
    if (next == STATE_NONE)
        return false;
    // The order matters: RestoreExecutedSteps compares against m_nextStateId, and the steps it
    // recreates read their undo data from the properties restored just before.
    m_nextStateId = static_cast<int>(next);
    RestoreStateProperties(static_cast<int>(lastState));
    RestoreExecutedSteps();
    return true;
}

void BootstrapContext::RestoreExecutedSteps()
{
    // The interrupted run's steps, so that a failure of this run undoes their work
    // too; they take what their undo needs from the restored properties.
    LogFuncTracer tracer(kLogModule, wxLOG_Trace, "RestoreExecutedSteps");
    // Only states saved with STATUS_OK are recreated. If 1, 2 and 3 succeeded and 3 is next again,
    // 1 and 2 are restored here, and 3 joins the list when it reports in this run.
    const wxVector<int> ids = m_serializer->GetStateIds(STATUS_OK);
    for (size_t i = 0; i < ids.size(); ++i)
    {
        if (ids[i] == m_nextStateId)
            continue;
        bool known = false;
        for (size_t k = 0; k < m_executedSteps.size(); ++k)
            known = known || m_executedSteps[k]->GetStateType() == ids[i];
        if (known)
            continue;
        wxSharedPtr<BootstrapStateBase> step(BootstrapStateFactory(ids[i]));
        // An id for which the factory makes no matching step is skipped, and the other steps are
        // still restored.
        if (!step || step->GetStateType() != ids[i])
            continue;
        tracer.Log(wxLOG_Info, "restored executed state %d for undo", ids[i]);
        step->RestoreForUndo(this);
        m_executedSteps.push_back(step);
    }
    if (!m_executedSteps.empty())
        RegisterTempLevels();
}

bool BootstrapContext::RestoreStateProperties(int stateId)
{
    LogFuncTracer tracer(kLogModule, wxLOG_Trace, "RestoreStateProperties");
    std::unique_ptr<StatePersister> persister(m_serializer->GetStatePersister(stateId));
    if (!persister)
    {
        tracer.Log(wxLOG_Error, "Cant find state to restore '%d'", stateId);
        return false;
    }
    // The list is taken over from the persister, which is destroyed on return, and replaces the
    // engine's current list as a whole.
    m_properties = persister->DetachPropertyList();
    return true;
}

void BootstrapContext::DoSaveState(int next, int status)
{
    LogFuncTracer tracer(kLogModule, wxLOG_Trace, "DoSaveState");
    if (!m_saveEnabled || !m_serializer)
    {
        tracer.Log(wxLOG_Warning, "cant save status to file");
        return;
    }
    const int stateType = m_nextStep ? m_nextStep->GetStateType() : static_cast<int>(STATE_NONE);
    // The step's address serves as a tag for the list and is not used as a pointer again.
    if (m_properties)
        m_properties->SetUniqId(static_cast<long>(reinterpret_cast<intptr_t>(m_nextStep.get())));

    StatePersister persister;
    persister.AddPropertiesList(m_properties);
    persister.SetStateStatusAttributes(stateType, status);
    m_serializer->AddToXml(persister);
    // Together these three attributes are what a resume reads. If state 2 reports success and
    // names 3, the file holds LastRunState 2 and NextState 3, so the next start runs 3 with the
    // properties saved for 2.
    m_serializer->AddRootAttribute("LastRunStatus", wxString::Format("%d", m_runStatus));
    m_serializer->AddRootAttribute("LastRunState", wxString::Format("%d", stateType));
    m_serializer->AddRootAttribute("NextState", wxString::Format("%d", next));
    // A failed write is logged and the installation goes on; what suffers is the ability to resume
    // from this point.
    if (!m_serializer->DoSaveXml(m_statusFile.GetFullPath()))
        tracer.Log(wxLOG_Error, "cant save state to xml");
}

void BootstrapContext::ClearSavedState()
{
    // With saving off, this run does not own the file, which may be a damaged one that could not
    // be moved, so nothing is removed.
    if (!m_saveEnabled)
        return;
    const wxString path = m_statusFile.GetFullPath();
    // The file may be absent, for instance when the chain ended before its first save.
    if (wxFileName::FileExists(path))
        wxRemoveFile(path);
    // Folders are only registered with the cleaner, not deleted here. The volume flag keeps the
    // drive letter in Windows paths.
    AddKnownFolder(m_statusFile.GetPath(wxPATH_GET_VOLUME), true);
    for (const wxString& folder : m_createdStatusFolders)
        AddKnownFolder(folder, true);
}
