#include "BootstrapStepInstall.h"

#include "BootstrapConfig.h"
#include "BootstrapContext.h"
#include "CommonSingleton.h"
#include "InstallerLogSingleton.h"
#include "LocMessages.h"
#include "LogHelper.h"
#include "StateFactory.h"
#include "StepHelpers.h"
#include "UnzipHelper.h"
#include "dialogs/QenProgressDialog.h"
#include "platform/UserFolders.h"

#include <wx/dir.h>
#include <wx/weakref.h>

namespace {

const char* const kModule = "StepInstall";

StateCreatorImpl<BootstrapStepInstall> s_creator(STATE_INSTALL);

// Dialogs are top-level windows: they go through Destroy, never a plain delete.
void DestroyDialog(QenProgressDialog* dialog)
{
    dialog->Destroy();
}

} // namespace

void BootstrapStepInstall::ArchiveNotifier::VStartedExtracting(int count, ArchiveStatus status)
{
    if (m_step)
        m_step->StartedExtracting(count, status);
}

void BootstrapStepInstall::ArchiveNotifier::VExtractProgress(int done, int total, ArchiveStatus status)
{
    if (m_step)
        m_step->ExtractProgress(done, total, status);
}

void BootstrapStepInstall::ArchiveNotifier::VDataProgress(wxFileOffset, wxFileOffset)
{
    if (m_step)
        m_step->KeepResponsive();
}

BootstrapStepInstall::BootstrapStepInstall() : m_context(nullptr), m_lastDone(0)
{
}

BootstrapStepInstall::~BootstrapStepInstall()
{
    ReleaseProgressDialog();
}

int BootstrapStepInstall::GetStateType() const
{
    return STATE_INSTALL;
}

void BootstrapStepInstall::ExecuteStep(BootstrapContext* context)
{
    LogFuncTracer tracer(kModule, wxLOG_Trace, "ExecuteStep");
    m_context = context;
    const wxString archive = context->GetApplicationDownloadDir();
    if (archive.empty() || !wxFileName::FileExists(archive))
    {
        tracer.Log(wxLOG_Error, "archive file not exists: %s", archive);
        ReturnStatus(context, STATE_INSTALL, STATE_NONE, STATUS_ERROR);
        return;
    }
    if (!DoStartInstall())
        ReturnStatus(context, STATE_INSTALL, STATE_NONE, STATUS_ERROR);
}

bool BootstrapStepInstall::DoStartInstall()
{
    LogFuncTracer tracer(kModule, wxLOG_Trace, "DoStartInstall");
    wxArrayString levels;
    m_installDir = m_context->GetUserDataFolder("/packages/", "tl_install_destination", &levels);
    const wxString folder = m_installDir.GetPath();
    tracer.Log(wxLOG_Info, "Got installation path: %s", folder);
    if (!m_installDir.IsOk() || folder.empty())
    {
        tracer.Log(wxLOG_Error, "Installation path is not valid");
        return false;
    }

    for (const wxString& level : levels)
    {
        if (wxFileName::DirExists(level))
            continue;
        if (!platform::MakeFolderPath(level))
        {
            tracer.Log(wxLOG_Error, "Can't create dir for the installation: %s", level);
            return false;
        }
        m_createdFolders.Add(level);
    }

    m_context->SetApplicationInstalled(0, folder);
    InstallerLogSingleton* record = CommonSingleton<InstallerLogSingleton>::Instance();
    if (record->InitInstallLog(m_installDir.GetPath(wxPATH_GET_SEPARATOR), false) != INSTALL_LOG_OK)
        tracer.Log(wxLOG_Warning, "Couldn't init InitInstallLog() with path=%s", folder);

    StartExtracting(m_context->GetApplicationDownloadDir(), folder);
    return true;
}

void BootstrapStepInstall::StartExtracting(const wxString& archive, const wxString& folder)
{
    m_progress = wxSharedPtr<QenProgressDialog>(
        new QenProgressDialog(MsgAppTitle(), "Installing...", 100, nullptr,
                              PROGRESS_CAN_ABORT | PROGRESS_SMOOTH | PROGRESS_NO_WAIT_AT_END),
        DestroyDialog);
    m_progress->SetBannerText(MsgInstallationHeader());
    m_progress->Show();

    m_notifier = wxSharedPtr<ArchiveNotifier>(new ArchiveNotifier(this));
    InstallerLogSingleton* record = CommonSingleton<InstallerLogSingleton>::Instance();
    m_unzip = wxSharedPtr<UnzipHelper>(
        new UnzipHelper(wxWeakRef<ArchiveObserver>(m_notifier.get()), record->GetWriter()));
    m_unzip->UnzipFile(archive, folder);
}

void BootstrapStepInstall::StartedExtracting(int count, ArchiveObserver::ArchiveStatus status)
{
    LogFuncTracer tracer(kModule, wxLOG_Trace, "StartedExtracting");
    if (status != ArchiveObserver::ARCHIVE_STARTED)
    {
        tracer.Log(wxLOG_Error, "error occured when started unzipping");
        AbortInstall(false);
        ReturnStatus(m_context, STATE_INSTALL, STATE_NONE, STATUS_ERROR);
        return;
    }
    tracer.Log(wxLOG_Info, "started unzipping");
    if (m_progress)
        m_progress->SetRange(count);
}

wxString BootstrapStepInstall::ProgressText(int done, int total)
{
    if (total < 1)
        return "Package unpacking malformed ... !";
    return wxString::Format(MsgInstallingProgress(),
                            static_cast<double>(done) / static_cast<double>(total) * 100.0);
}

void BootstrapStepInstall::ExtractProgress(int done, int total, ArchiveObserver::ArchiveStatus status)
{
    switch (status)
    {
    case ArchiveObserver::ARCHIVE_ENTRY_DONE:
        m_lastDone = done;
        if (m_progress && !m_progress->Update(done, ProgressText(done, total)))
        {
            LogFuncSimple().LogSimple(kModule, wxLOG_Info, "Cancelled");
            if (m_unzip)
                m_unzip->Cancel();
        }
        break;
    case ArchiveObserver::ARCHIVE_FINISHED:
        FinishedExtracting();
        break;
    case ArchiveObserver::ARCHIVE_CANCELLED:
        AbortInstall(true);
        ReturnStatus(m_context, STATE_INSTALL, STATE_NONE, STATUS_CANCELLED);
        break;
    case ArchiveObserver::ARCHIVE_ERROR:
        AbortInstall(false);
        ReturnStatus(m_context, STATE_INSTALL, STATE_NONE, STATUS_ERROR);
        break;
    default:
        break;
    }
}

void BootstrapStepInstall::KeepResponsive()
{
    if (m_progress && !m_progress->Update(m_lastDone) && m_unzip)
        m_unzip->Cancel();
}

void BootstrapStepInstall::FinishedExtracting()
{
    ReleaseProgressDialog();
    m_context->SetApplicationInstalled(1, m_installDir.GetPath());
    ReturnStatus(m_context, STATE_INSTALL, STATE_INSTALL_SC, STATUS_OK);
}

void BootstrapStepInstall::AbortInstall(bool cancelled)
{
    if (m_unzip)
        m_unzip->Cancel();
    if (cancelled)
        step_helpers::ShowPlainMessage(MsgInstallationCancelled(), wxICON_INFORMATION | wxCLOSE | wxCENTRE);
    else
        step_helpers::ShowPlainMessage(MsgInstallationError(), wxICON_ERROR | wxCLOSE | wxCENTRE);
    ReleaseProgressDialog();
}

void BootstrapStepInstall::ReleaseProgressDialog()
{
    if (!m_progress)
        return;
    m_progress->Show(false);
    m_progress.reset();
}

void BootstrapStepInstall::Unexecute(BootstrapContext*)
{
    LogFuncTracer tracer(kModule, wxLOG_Trace, "Unexecute");
    if (m_installDir.IsOk() && m_installDir.DirExists())
    {
        tracer.Log(wxLOG_Info, "Removing install dir: %s", m_installDir.GetPath());
        wxFileName::Rmdir(m_installDir.GetPath(), wxPATH_RMDIR_RECURSIVE);
    }
    BootstrapConfig::RemoveRegistry(wxString());
    for (const wxString& folder : m_createdFolders)
        if (wxFileName::DirExists(folder))
            wxFileName::Rmdir(folder, wxPATH_RMDIR_RECURSIVE);
}
