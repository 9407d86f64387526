/*
 * Installs an extra component into a folder below the user's data root, on a worker thread, and
 * can take it away again. ExecuteStep leaves at once if a copy is found; otherwise it prepares the
 * folder and starts the worker, whose reports arrive in OnThreadResponse. The exit report leads to
 * the final handling, which joins the thread and picks the next state. What the step created is
 * noted along the way and stored in the context, so that RestoreForUndo followed by Unexecute can
 * remove it from a fresh object.
 */
#include "steps/BootstrapStepInstallSC.h"

#include "config/ApplicationConfig.h"
#include "archive/ArchiveDestination.h"
#include "engine/BootstrapContext.h"
#include "base/CommonSingleton.h"
#include "record/InstallerLogSingleton.h"
#include "record/InstallerLogWriter.h"
#include "messages/LocMessages.h"
#include "log/LogHelper.h"
#include "steps/SidecarSearch.h"
#include "engine/StateFactory.h"
#include "platform/UserFolders.h"

#include <wx/dir.h>
#include <wx/filefn.h>
#include <wx/intl.h>
#include <wx/richmsgdlg.h>

namespace {

const char* const kModule = BootstrapStepInstallSC::kLogModule;
const char* const kGroup = "/packages/velmo_sc/";

StateCreatorImpl<BootstrapStepInstallSC> g_creator(STATE_INSTALL_SC);

// RememberForUndo writes its three lists under these keys and RestoreForUndo reads them back, so a
// changed key leaves a list saved under the old one unread.
const char* const kUndoFolder = "SidecarUndoFolder";
const char* const kUndoCreatedLevels = "SidecarUndoCreatedLevels";
const char* const kUndoCreatedEntries = "SidecarUndoCreatedEntries";

// By descriptors, never through a link, whatever the depth.
void RemoveTree(const wxString& path)
{
    // The test lets a caller pass nested folders in any order: one that went together with its
    // parent is skipped.
    if (wxDirExists(path))
        ArchiveDestination::RemoveTree(path);
}

// The names directly in the folder, hidden ones included.
wxArrayString EntryNames(const wxString& folder)
{
    // A folder that can't be opened gives an empty list, with the library's own error messages
    // silenced.
    wxArrayString names;
    wxLogNull quiet;
    wxDir dir(folder);
    if (!dir.IsOpened())
        return names;
    wxString name;
    // Without wxDIR_DOTDOT the entries "." and ".." are not listed, which matters because names
    // from here can end up being deleted by Unexecute.
    for (bool more = dir.GetFirst(&name, wxString(), wxDIR_FILES | wxDIR_DIRS | wxDIR_HIDDEN); more;
         more = dir.GetNext(&name))
        names.push_back(name);
    return names;
}

} // namespace

// m_success starts as false, so a worker that exits without having reported a started installation
// counts as failed.
BootstrapStepInstallSC::BootstrapStepInstallSC()
    : m_context(nullptr), m_success(false)
{
}

BootstrapStepInstallSC::~BootstrapStepInstallSC() = default;

int BootstrapStepInstallSC::GetStateType() const
{
    return STATE_INSTALL_SC;
}

void BootstrapStepInstallSC::ExecuteStep(BootstrapContext* context)
{
    LogFuncTracer tracer(kModule, wxLOG_Trace, __FILE__, "ExecuteStep", __LINE__);
    // Kept because the final status is returned long after this call, from a worker report that
    // carries no context.
    m_context = context;

    // The user-data root itself: the engine hands out only named folders below it.
    if (SidecarSearch<SidecarSearchOSXPolicy>::DoCheckSidecarIsInstalled(platform::GetUserDataRoot()))
    {
        tracer.Log(wxLOG_Info, "Sidecar is already installed.. skipping.");
        ReturnStatus(context, STATE_INSTALL_SC, STATE_FINALIZE, STATUS_OK);
        return;
    }

    // With no path configured m_installFolder stays invalid, and the later folder handling,
    // guarded by IsOk(), is skipped.
    if (!ApplicationConfig::GetValue(kGroup, "sc_package_install_local_path").empty())
        PrepareInstallFolder(context);

    const wxFileName downloadFolder = context->GetTempFolder("tessel_installer_tmp_dwn_pkg", true);
    const wxString url = ApplicationConfig::GetValue(kGroup, "sc_package_remote_url");
    // The start function captures downloadFolder and url by reference, so it may run only while
    // this call is still active. m_installFolder must be settled by now too.
    m_worker.Launch(*this, context, tracer, "Could not start install Sidecar thread", new InstallSCThread(this),
                    [&](InstallSCThread& worker) {
                        return worker.StartInstallSidecar(downloadFolder, url, m_installFolder);
                    },
                    _("Installing Additional Components. Please wait..."));
}

// Makes the missing levels of the install folder and records what was there before, all ahead of
// the worker's start.
void BootstrapStepInstallSC::PrepareInstallFolder(BootstrapContext* context)
{
    wxArrayString levels;
    m_installFolder = context->GetUserDataFolder(kGroup, "sc_package_install_local_path", &levels);
    for (const wxString& level : levels)
    {
        // Only levels made here enter m_createdLevels, since Unexecute deletes each of those with
        // its contents. If /a exists and /a/b and /a/b/c do not, the list holds the last two.
        if (wxDirExists(level))
            continue;
        if (platform::MakeFolderPath(level))
            m_createdLevels.Add(level);
        else
            LogFuncSimple().LogSimple(kModule, wxLOG_Warning, "Can't create dir for the SC installation: %s", level);
    }
    // A folder that was there before is the user's: never removed at the end.
    if (m_installFolder.IsOk() && CreatedInstallFolder())
        context->AddKnownFolder(m_installFolder.GetPath(), true);
    // This snapshot must be taken before the extraction; DoHandleInstallationFinished compares the
    // folder with it later.
    if (m_installFolder.IsOk() && !CreatedInstallFolder())
        m_entriesBefore = EntryNames(m_installFolder.GetPath());
    // Saved before the worker starts, so the created levels are on record even if the installation
    // never finishes.
    RememberForUndo();
    InstallerLogWriter* writer = CommonSingleton<InstallerLogSingleton>::Instance()->GetWriter();
    if (writer && !m_installFolder.GetPath().empty())
        writer->AddFolder(m_installFolder.GetPath());
}

void BootstrapStepInstallSC::OnThreadResponse(InstallScThreadResponse response)
{
    // Values outside the known phases are dropped, because the code below compares phases by
    // order.
    if (response.phase < SC_PHASE_STARTED || response.phase > SC_PHASE_EXITED)
        return;
    // Tested ahead of the ok flag: this report asks the main thread to launch the installer
    // through the worker and says nothing about success.
    if (response.phase == SC_PHASE_RUN_INSTALLER)
    {
        if (m_worker.Worker())
            m_worker.Worker()->LaunchInstaller();
        return;
    }
    // Only the exit report ends the step. A failure reported earlier just stores its result and
    // text until then.
    if (response.phase == SC_PHASE_EXITED)
    {
        DoHandleInstallationFinished(m_success, m_errorText);
        return;
    }
    if (response.ok)
    {
        m_worker.Pulse();
        // Progress in the earlier phases does not count as success; a later failure report sets
        // the flag back to false.
        if (response.phase >= SC_PHASE_INSTALL_STARTED)
            m_success = true;
        return;
    }
    m_success = false;
    // The phases are ordered, so each test catches the failures up to its limit that the one
    // before let through.
    if (response.phase <= SC_PHASE_METADATA)
        m_errorText = _("Cannot download install metadata for Velmo Mobile Sidecar. Aborting installation.");
    else if (response.phase <= SC_PHASE_DOWNLOADED)
        m_errorText = _("Cannot download installation package for Velmo Mobile Sidecar. Aborting installation.");
    else
        m_errorText = _("Cannot install Velmo Mobile Sidecar. Aborting installation.");
}

void BootstrapStepInstallSC::DoHandleInstallationFinished(bool success, const wxString& errorText)
{
    LogFuncTracer tracer(kModule, wxLOG_Trace, __FILE__, "DoHandleInstallationFinished", __LINE__);
    m_worker.CloseProgress();
    // Joining comes before the folder is listed, so the worker can't add entries during the
    // comparison.
    m_worker.Join();
    if (m_installFolder.IsOk() && !CreatedInstallFolder())
    {
        // Entries missing from the snapshot are the step's own: with a and b before and a, b and c
        // now, only c is recorded. A name that existed before is not recorded, even if its content
        // changed.
        for (const wxString& name : EntryNames(m_installFolder.GetPath()))
            if (m_entriesBefore.Index(name) == wxNOT_FOUND)
                m_createdEntries.push_back(name);
        RememberForUndo();
    }

    if (success)
    {
        // The flag is false here even for a new folder that PrepareInstallFolder registered with
        // true.
        if (m_installFolder.IsOk())
            m_context->AddKnownFolder(m_installFolder.GetPath(), false);
        ReturnStatus(m_context, STATE_INSTALL_SC, STATE_FINALIZE, STATUS_OK);
        return;
    }

    wxRichMessageDialog dialog(nullptr, _("Application error."), MsgAppTitle(), wxOK | wxICON_ERROR | wxCENTRE);
    dialog.SetExtendedMessage(_("Cannot install additional components."));
    dialog.ShowDetailedText(errorText);
    dialog.ShowModal();
    ReturnStatus(m_context, STATE_INSTALL_SC, STATE_NONE, STATUS_ERROR);
}

bool BootstrapStepInstallSC::CreatedInstallFolder() const
{
    // Compares exact text, so the levels must be spelled as GetPath() spells the folder, without a
    // trailing separator.
    return m_createdLevels.Index(m_installFolder.GetPath()) != wxNOT_FOUND;
}

void BootstrapStepInstallSC::RememberForUndo()
{
    if (!m_context)
        return;
    // Holds one path or none; RestoreForUndo accepts only a list of exactly one.
    wxArrayString folder;
    if (m_installFolder.IsOk())
        folder.push_back(m_installFolder.GetPath());
    m_context->SetUndoList(kUndoFolder, folder);
    m_context->SetUndoList(kUndoCreatedLevels, m_createdLevels);
    m_context->SetUndoList(kUndoCreatedEntries, m_createdEntries);
}

void BootstrapStepInstallSC::RestoreForUndo(BootstrapContext* context)
{
    const wxArrayString folder = context->GetUndoList(kUndoFolder);
    // DirName takes the whole text as a folder. Parsed as a file name, /a/b would give /a from
    // GetPath(), and CreatedInstallFolder would compare the wrong path.
    if (folder.size() == 1 && !folder[0].empty())
        m_installFolder = wxFileName::DirName(folder[0]);
    m_createdLevels = context->GetUndoList(kUndoCreatedLevels);
    m_createdEntries = context->GetUndoList(kUndoCreatedEntries);
}

void BootstrapStepInstallSC::Unexecute(BootstrapContext*)
{
    LogFuncTracer tracer(kModule, wxLOG_Trace, __FILE__, "Unexecute", __LINE__);
    // The folder goes only when this step made it; in a folder of the user's only the
    // entries the extraction added go.
    if (m_installFolder.IsOk() && !CreatedInstallFolder())
        for (const wxString& name : m_createdEntries)
        {
            const wxFileName entry(m_installFolder.GetPath(), name);
            // Links are not followed, so a link to a folder fails this test and is removed below
            // as a link, leaving its target alone.
            if (wxFileName::Exists(entry.GetFullPath(), wxFILE_EXISTS_DIR | wxFILE_EXISTS_NO_FOLLOW))
                RemoveTree(entry.GetFullPath());
            else if (wxFileName::Exists(entry.GetFullPath(), wxFILE_EXISTS_ANY | wxFILE_EXISTS_NO_FOLLOW))
                wxRemoveFile(entry.GetFullPath());
        }
    for (const wxString& level : m_createdLevels)
        RemoveTree(level);
}
