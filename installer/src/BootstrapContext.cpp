/*
 * Drives the installer's steps one after another and records each result, so that an interrupted
 * run can go on where it stopped. Run picks the first step, fresh or from the status file, and
 * ExecuteNextState starts it. Each step reports with an event; OnStateReturnStatus checks it and
 * ChangeStep saves the state, then starts the next step or undoes the executed ones. The outcome
 * reaches the application through PostBootstrapEvent. The steps share one property list, which is
 * saved with every recorded state and put back on resume.
 */
#include "BootstrapContext.h"

#include "BootstrapStateBase.h"
#include "CommonSingleton.h"
#include "InstallerLogSingleton.h"
#include "KnownFoldersCleanerMap.h"
#include "LogHelper.h"
#include "PropertyList.h"
#include "StateFactory.h"
#include "StateSerializer.h"
#include "StepReturnEvent.h"
#include "ApplicationConfig.h"
#include "StatePersister.h"
#include "bootstrap.h"
#include "platform/OsIdentity.h"
#include "platform/UserFolders.h"

#include <wx/app.h>
#include <wx/scopedptr.h>
#include <wx/stdpaths.h>
#include <wx/tokenzr.h>

#include <cstdint>

namespace {

const char* const kStatusRootName = "bootstrap";

// The number serves as a label in the status file. Where long is narrower than a pointer, as on
// 64-bit Windows, the upper bits are cut off; null gives 0.
long Identity(const void* object)
{
    return static_cast<long>(reinterpret_cast<intptr_t>(object));
}

// The folder components of a configured or requested path; false for a "." or ".."
// component, which could lead outside the folder it is meant to be under.
bool SplitFolderPath(const wxString& path, wxArrayString& components)
{
    // This mode drops empty tokens: "/a//b/" gives "a" and "b", so a leading slash does not make
    // the path absolute. An empty path succeeds with no components, and the caller decides whether
    // that is acceptable.
    components = wxStringTokenize(path, "/", wxTOKEN_STRTOK);
    for (const wxString& component : components)
        if (component == "." || component == "..")
            return false;
    return true;
}

} // namespace

BootstrapContext::BootstrapContext()
    : m_runStatus(BootstrapEvent::INITIALIZING), m_platform(PLATFORM_UNSUPPORTED),
      m_saveEnabled(false), m_nextStateId(STATE_NONE)
{
    m_platform = PlatformFromOsId(platform::GetOsIdentity().family);
    if (m_platform == PLATFORM_UNSUPPORTED)
        LogFuncSimple().LogSimple("Context", wxLOG_Error, "Unsupported operating system detected");

    // The list starts out empty, and StatePersister refuses an empty list, so a state can be saved
    // only once some property has been set.
    m_properties.reset(new PropertyList("class", Identity(this)));
    m_cleaner.reset(new KnownFoldersCleanerMap());
    Bind(EVT_STEP_RETURN, &BootstrapContext::OnStateReturnStatus, this, STEP_RETURN_EVENT_ID);
}

BootstrapContext::~BootstrapContext()
{
    m_executedSteps.clear();
    m_properties.reset();
    m_cleaner.reset();
    // The serializer may still write unsaved changes while it is destroyed. It uses its own copy
    // of the path, so clearing m_statusFile afterwards does not matter.
    m_serializer.reset();
    m_statusFile.Clear();
    m_nextStep.reset();
}

int BootstrapContext::PlatformFromOsId(int osId)
{
    // The two constants are masks that each cover several system bits, hence the bit test instead
    // of a comparison. wxOS_UNIX_LINUX shares no bit with either and ends up as unsupported.
    if (osId & wxOS_MAC)
        return PLATFORM_MAC;
    if (osId & wxOS_WINDOWS)
        return PLATFORM_WINDOWS;
    return PLATFORM_UNSUPPORTED;
}

void BootstrapContext::Run()
{
    LogFuncTracer tracer("Context", wxLOG_Trace, __FILE__, "Run", __LINE__);
    m_runStatus = BootstrapEvent::INITIALIZING;
    m_executedSteps.clear();
    if (m_nextStep)
    {
        m_nextStep.reset();
        tracer.Log(wxLOG_Warning, "BootstrapContext::Run -> m_nextStep should be empty when starting");
    }
    // The default must be set before the status file is checked, because a successful restore
    // replaces it with the saved next step.
    m_nextStateId = STATE_REQS_CHECK;
    CheckBootstrapLastRunStatus();
    ExecuteNextState();
}

void BootstrapContext::ExecuteNextState()
{
    m_nextStep.reset(BootstrapStateFactory(m_nextStateId));
    // A step is started only if it reports the very id it was asked for, since IsReportExpected
    // later matches events by that id.
    if (m_nextStep && m_nextStep->GetStateType() == m_nextStateId)
    {
        // Set before the step starts: a step that reports from within ExecuteStep would otherwise
        // have its report dropped.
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
    LogFuncSimple().LogSimple("Context", wxLOG_Info,
                              "OnStateReturnStatus: received event from state: %d status: %d",
                              event.GetFromState(), event.GetStatus());
    if (!IsReportExpected(event))
    {
        LogFuncSimple().LogSimple("Context", wxLOG_Warning,
                                  "ignoring a report that no running step is waiting for");
        return;
    }
    ChangeStep(event.GetNextState(), event.GetStatus());
}

void BootstrapContext::UnbindStepReturn()
{
    // The arguments must match those of the Bind call in the constructor, id included, or the
    // handler is not found and stays bound.
    Unbind(EVT_STEP_RETURN, &BootstrapContext::OnStateReturnStatus, this, STEP_RETURN_EVENT_ID);
}

// Takes the result of the step in m_nextStep and decides how the run goes on. The next argument
// matters for saving and for STATUS_OK; the other results end the run.
void BootstrapContext::ChangeStep(int next, int status)
{
    LogFuncTracer tracer("Context", wxLOG_Trace, __FILE__, "ChangeStep", __LINE__);

    // A finished run returns before DoSaveState, so the final step adds no record. ClearSavedState
    // is what removes the status file.
    if (status == STATUS_DONE)
    {
        UnbindStepReturn();
        tracer.Log(wxLOG_Info, "last step done");
        m_runStatus = BootstrapEvent::DONE;
        PostBootstrapEvent(false);
        return;
    }

    // Must come before the switch: it records m_nextStep as the step that reported, and the OK
    // branch replaces that pointer.
    DoSaveState(next, status);
    // The step joins the list before its status is looked at, so a step that failed or was
    // cancelled is itself undone, along with those before it. One object is kept for each type;
    // when a type runs again, the first object stays and is undone once.
    if (m_nextStep)
    {
        const int type = m_nextStep->GetStateType();
        bool known = false;
        for (size_t i = 0; i < m_executedSteps.size(); ++i)
            known = known || m_executedSteps[i]->GetStateType() == type;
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
        // This drops only one reference; a step that was added to m_executedSteps above lives on
        // there for a later undo.
        m_nextStep.reset();
        m_nextStep.reset(BootstrapStateFactory(next));
        if (m_nextStep)
        {
            // m_runStatus is still RUNNING here, which is what lets the new step's report through.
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
    // Undoes the latest step first: after steps A, B and C the order is C, B, A. The index counts
    // from size down to 1 and is reduced on use, because an unsigned counter tested for >= 0 would
    // never end.
    for (size_t i = m_executedSteps.size(); i > 0; --i)
        m_executedSteps[i - 1]->Unexecute(this);
}

// Tells the application how the run ended. The event carries m_runStatus as it is at this moment,
// so callers set the status first.
void BootstrapContext::PostBootstrapEvent(bool error)
{
    BootstrapEvent* event = new BootstrapEvent(this, m_runStatus);
    event->SetErrorFlag(error);
    // QueueEvent takes ownership and delivers the event later from the event loop, so the handler
    // does not run inside this call. With no application object there is nobody to take it, and it
    // is deleted here.
    if (wxTheApp)
        wxTheApp->QueueEvent(event);
    else
        delete event;
}

// --- Run-state file -----------------------------------------------------------

wxString BootstrapContext::GetStatusFilePath() const
{
    // Vendor V and application A give the folder V/A below the user data root. An empty name
    // simply leaves its level out.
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

bool BootstrapContext::PrepareStatusFolder(const wxString& path)
{
    const wxString folder = wxFileName(path).GetPath();
    // An existing folder is enough. Otherwise the missing parents are created too, with the mode
    // narrowed by the user's umask.
    return wxFileName::DirExists(folder) || wxFileName::Mkdir(folder, 0777, wxPATH_MKDIR_FULL);
}

bool BootstrapContext::MoveAsideUnreadable(const wxString& path)
{
    // Left in place, a damaged file would switch saving off for every later run.
    const wxString aside = path + ".unreadable";
    // The last argument allows overwriting, so only the most recent unreadable file is kept.
    if (!wxRenameFile(path, aside, true))
    {
        LogFuncSimple().LogSimple("Context", wxLOG_Error,
                                  "cannot move the unreadable status file %s aside", path);
        return false;
    }
    LogFuncSimple().LogSimple("Context", wxLOG_Warning,
                              "status file %s cannot be read: moved to %s, starting a fresh run",
                              path, aside);
    return true;
}

// Decides both where the run starts and whether it is saved. m_saveEnabled is raised only once
// there is a usable document or a folder for a new one; if the damaged file cannot be moved or the
// folder cannot be made, the run still goes ahead but records nothing.
void BootstrapContext::CheckBootstrapLastRunStatus()
{
    LogFuncTracer tracer("Context", wxLOG_Trace, __FILE__, "CheckBootstrapLastRunStatus", __LINE__);
    const wxString path = GetStatusFilePath();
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
            m_saveEnabled = true;
            return;
        }
        if (!MoveAsideUnreadable(path))
            return;
    }

    if (PrepareStatusFolder(path))
    {
        tracer.Log(wxLOG_Info, "created folder for status file: %s", path);
        m_saveEnabled = true;
        m_serializer.reset(new StateSerializer(kStatusRootName));
    }
}

// Reads the three root attributes written by DoSaveState. On true, m_nextStateId names the step to
// continue with; on false, it keeps the default set by Run.
bool BootstrapContext::RestoreLastStateFromFile()
{
    LogFuncTracer tracer("Context", wxLOG_Trace, "RestoreLastStateFromFile");

    long lastState = -1;
    long lastStatus = 0;
    long next = -1;
    long number = 0;
    // Each attribute is parsed into a scratch variable first, so one that is missing or not a
    // number leaves the default above in place.
    if (m_serializer->GetRootAttribute("LastRunState").ToLong(&number, 10))
    {
        lastState = number;
        tracer.Log(wxLOG_Info, "restored LastRunState %d", static_cast<int>(lastState));
    }
    if (m_serializer->GetRootAttribute("LastRunStatus").ToLong(&number, 10))
    {
        lastStatus = number;
        tracer.Log(wxLOG_Info, "restored LastRunStatus %d", static_cast<int>(lastStatus));
        m_runStatus = static_cast<int>(lastStatus);
    }
    if (m_serializer->GetRootAttribute("NextState").ToLong(&number, 10))
    {
        next = number;
        tracer.Log(wxLOG_Info, "restored NextState %d", static_cast<int>(next));
    }

    // Only a run that was interrupted while running, or that asked for a restart, is resumed; any
    // other status starts over.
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
    m_nextStateId = static_cast<int>(next);
    // The last state selects the properties and the next state selects the step: with LastRunState
    // 3 and NextState 4, the properties saved for step 3 are loaded and step 4 runs.
    RestoreStateProperties(static_cast<int>(lastState));
    return true;
}

bool BootstrapContext::RestoreStateProperties(int stateId)
{
    LogFuncTracer tracer("Context", wxLOG_Trace, "RestoreStateProperties");
    wxScopedPtr<StatePersister> persister(m_serializer->GetStatePersister(stateId));
    if (!persister)
    {
        tracer.Log(wxLOG_Error, "Cant find state to restore '%d'", stateId);
        return false;
    }
    // The saved list replaces the current one as a whole; nothing is merged. The shared pointer
    // keeps it alive after the persister is gone.
    m_properties = persister->DetachPropertyList();
    return true;
}

// Appends one state for the step that just reported and writes the file. Without a usable status
// file it only logs, and the run continues unsaved.
void BootstrapContext::DoSaveState(int next, int status)
{
    LogFuncTracer tracer("Context", wxLOG_Trace, "DoSaveState");
    if (!m_saveEnabled || !m_serializer)
    {
        tracer.Log(wxLOG_Warning, "cant save status to file");
        return;
    }
    const int stateType = m_nextStep ? m_nextStep->GetStateType() : static_cast<int>(STATE_NONE);
    if (m_properties)
        m_properties->SetUniqId(Identity(m_nextStep.get()));

    StatePersister persister;
    // The order of these calls matters. The list creates the element that the id and status
    // attributes need, and AddToXml creates the root that the three root attributes need.
    persister.AddPropertiesList(m_properties);
    persister.SetStateStatusAttributes(stateType, status);
    m_serializer->AddToXml(persister);
    // This is the status of the run, while the status argument, stored in the element above, is
    // that of the step. RestoreLastStateFromFile decides by this one.
    m_serializer->AddRootAttribute("LastRunStatus", wxString::Format("%d", m_runStatus));
    m_serializer->AddRootAttribute("LastRunState", wxString::Format("%d", stateType));
    m_serializer->AddRootAttribute("NextState", wxString::Format("%d", next));
    if (!m_serializer->DoSaveXml(m_statusFile.GetFullPath()))
        tracer.Log(wxLOG_Error, "cant save state to xml");
}

// --- Services for steps ----------------------------------------------------------

void BootstrapContext::SetStringProperty(const wxString& name, const wxString& value)
{
    if (!m_properties)
        return;
    StateProperty property(name);
    property << value;
    // Overwriting keeps a single entry for a name, so the latest value is the one that is read and
    // saved.
    m_properties->AddProperty(property, true);
}

wxString BootstrapContext::GetStringProperty(const wxString& name) const
{
    if (!m_properties)
        return wxString();
    StateProperty property;
    // For a name that was never set, GetProperty leaves the default property untouched and the
    // result is the text "null", not an empty string. Callers that test for a missing value must
    // allow for that.
    m_properties->GetProperty(name, property);
    return property.GetValue();
}

void BootstrapContext::SetIsApplicationInstalled(const int& value)
{
    if (!m_properties)
        return;
    StateProperty property("IsApplicationInstalled");
    property.SetLong(value);
    m_properties->AddProperty(property, true);
}

int BootstrapContext::GetIsApplicationInstalled() const
{
    if (!m_properties)
        return 0;
    StateProperty property;
    // A property that was never set remains the default string property, for which GetLong returns
    // -1. So there are three cases: -1 for unset, 0 without a list, otherwise the stored number.
    m_properties->GetProperty("IsApplicationInstalled", property);
    return property.GetLong();
}

void BootstrapContext::SetApplicationInstalled(int installed, const wxString& path)
{
    SetIsApplicationInstalled(installed);
    SetApplicationInstalledPath(path);
}

wxString BootstrapContext::GetApplicationInstalled(int& installed) const
{
    installed = GetIsApplicationInstalled();
    return GetApplicationInstalledPath();
}

// The accessor's name doubles as the property name in the status file. Renaming an accessor
// changes that key, and a value saved under the old name is then no longer found on resume.
#define TESSEL_STRING_PROPERTY(Key)                                                            \
    void BootstrapContext::Set##Key(const wxString& value) { SetStringProperty(#Key, value); } \
    wxString BootstrapContext::Get##Key() const { return GetStringProperty(#Key); }

TESSEL_STRING_PROPERTY(ApplicationInstalledPath)
TESSEL_STRING_PROPERTY(XmlAddrInfoInst)
TESSEL_STRING_PROPERTY(PackageInstallNetAddr)
TESSEL_STRING_PROPERTY(PackageMd5Hash)
TESSEL_STRING_PROPERTY(InstallationUrlType)
TESSEL_STRING_PROPERTY(ApplicationDownloadDir)
TESSEL_STRING_PROPERTY(InstallPackageRegistryPath)

#undef TESSEL_STRING_PROPERTY

wxFileName BootstrapContext::GetTempFolder(const wxString& subPath, bool registerCreated)
{
    // Builds the path level by level and creates what is missing. With vendor V, application A and
    // subPath "x/y", the levels below the root are V, V/A, V/A/x and V/A/x/y. An empty wxFileName
    // means failure, so callers must check the result before using it.
    LogFuncTracer tracer("Context", wxLOG_Trace, "GetTempFolder");
    const wxString root = platform::GetPrivateTempRoot();
    wxArrayString sub;
    if (root.empty() || !SplitFolderPath(subPath, sub))
    {
        tracer.Log(wxLOG_Error, "no usable temporary folder for '%s'", subPath);
        return wxFileName();
    }

    wxArrayString levels;
    for (const wxString& name : {ApplicationConfig::GetVendorName(), ApplicationConfig::GetAppName()})
        if (!name.empty())
            levels.push_back(name);
    for (const wxString& name : sub)
        levels.push_back(name);

    wxFileName folder = wxFileName::DirName(root);
    for (const wxString& level : levels)
    {
        folder.AppendDir(level);
        const wxString path = folder.GetPath();
        bool created = false;
        // The no-follow flag makes a link count as present even when its target is missing;
        // without it such a link would look like a free name.
        if (!platform::MakePrivateDirectory(path, &created) && wxFileName::Exists(path, wxFILE_EXISTS_ANY | wxFILE_EXISTS_NO_FOLLOW))
        {
            // Someone else's folder (or a link) where ours should be: never write there.
            tracer.Log(wxLOG_Error, "temporary folder %s is not a private folder of this user", path);
            return wxFileName();
        }
        // Only levels created by this call are registered for removal; a folder that was there
        // before is left to whoever made it.
        if (created && registerCreated)
            AddKnownFolder(path, true);
    }
    return folder;
}

wxFileName BootstrapContext::GetUserDataFolder(const wxString& group, const wxString& key,
                                               wxArrayString* levels) const
{
    // This method only computes the path and creates nothing. With the configured value "V/A",
    // levels receives the full paths of V and then V/A, outermost first.
    const wxString value = ApplicationConfig::GetValue(group, key, wxString());
    // Kept for the rest of the process: the user data folder carries no names.
    wxStandardPaths::Get().UseAppInfo(wxStandardPaths::AppInfo_None);
    // Cleared before the value is checked, so a failed call does not leave the caller with paths
    // from an earlier one.
    if (levels)
        levels->Clear();

    wxArrayString components;
    // The empty check also catches a value such as "/", which splits into no components and would
    // otherwise yield the root.
    if (!SplitFolderPath(value, components) || components.empty())
    {
        // Never the user data root itself: callers install into and remove this folder.
        LogFuncSimple().LogSimple("Context", wxLOG_Error, "invalid folder value '%s' for %s%s",
                                  value, group, key);
        return wxFileName();
    }

    wxFileName folder = wxFileName::DirName(platform::GetUserDataRoot());
    for (const wxString& component : components)
    {
        folder.AppendDir(component);
        if (levels)
            levels->push_back(folder.GetPath());
    }
    return folder;
}

void BootstrapContext::AddKnownFolder(const wxString& path, int remove)
{
    if (m_cleaner)
        m_cleaner->AddFolder(path, remove != 0);
}

void BootstrapContext::AddKnownFile(const wxString& path, int remove)
{
    if (m_cleaner)
        m_cleaner->AddFile(path, remove != 0);
}

// Forgets the saved run by deleting the status file and registering its folder with the cleaner.
// The document itself stays in memory, so a step result saved after this call writes the file
// again.
void BootstrapContext::ClearSavedState()
{
    if (!m_saveEnabled)
        return;
    const wxString path = m_statusFile.GetFullPath();
    if (wxFileName::FileExists(path))
        wxRemoveFile(path);
    AddKnownFolder(m_statusFile.GetPath(wxPATH_GET_VOLUME), true);
}

LocTranslationHelper* BootstrapContext::GetTranslationHelper() const
{
    // The cast gives null both when there is no application object and when it is of another
    // class, so callers must be ready for a null helper.
    BootstrapApp* app = dynamic_cast<BootstrapApp*>(wxTheApp);
    return app ? app->GetTranslationHelper() : nullptr;
}
