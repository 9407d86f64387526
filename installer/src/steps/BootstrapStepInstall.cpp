/*
 * Unpacks the downloaded archive into the install folder and can take that back. ExecuteStep
 * checks the archive, DoStartInstall prepares the folder and the install record, and
 * StartExtracting hands over to the unzip helper. From there control comes back through the
 * notifier, whose reports drive the progress dialog and end the step with success, cancellation or
 * an error. The undo data, which is the folder, the levels made and the kept record, is stored in
 * the context before extraction starts, so Unexecute can also deal with a half-finished run.
 */
#include "steps/BootstrapStepInstall.h"

#include "archive/ArchiveDestination.h"
#include "config/BootstrapConfig.h"
#include "engine/BootstrapContext.h"
#include "base/CommonSingleton.h"
#include "files/FileHelpers.h"
#include "record/InstallerLogSingleton.h"
#include "messages/LocMessages.h"
#include "log/LogHelper.h"
#include "engine/StateFactory.h"
#include "steps/StepHelpers.h"
#include "archive/UnzipHelper.h"
#include "dialogs/QenProgressDialog.h"
#include "platform/KeptFile.h"
#include "platform/UserFolders.h"

#include <wx/dir.h>
#include <wx/fileconf.h>
#include <wx/weakref.h>

#include <algorithm>
#include <cmath>

namespace {

const char* const kModule = "StepInstall";

StateCreatorImpl<BootstrapStepInstall> s_creator(STATE_INSTALL);

const char* const kUndoFolder = "InstallUndoFolder";
const char* const kUndoCreatedFolders = "InstallUndoCreatedFolders";
const char* const kUndoKeptRecord = "InstallUndoKeptRecord";

// Paths of one group of an install record ('\\' stands for '/' in its keys).
wxArrayString RecordedPaths(wxFileConfig& record, const wxString& group)
{
    // The paths are the keys of the group and their values are not read. A key "\opt\app\a.txt"
    // comes out as "/opt/app/a.txt", because wxFileConfig uses "/" to separate groups. The current
    // group is set back to the root for the next caller.
    wxArrayString paths;
    record.SetPath(group);
    wxString key;
    long cookie = 0;
    for (bool more = record.GetFirstEntry(key, cookie); more; more = record.GetNextEntry(key, cookie))
    {
        key.Replace("\\", "/");
        paths.push_back(key);
    }
    record.SetPath("/");
    return paths;
}

wxArrayString RecordedPaths(const wxString& file, const wxString& group)
{
    // No record means no paths. RemoveExtractedEntries relies on this when nothing was kept aside:
    // the list of earlier entries is then empty.
    if (file.empty() || !wxFileName::FileExists(file))
        return wxArrayString();
    wxLogNull quiet;
    wxFileConfig record(wxString(), wxString(), file, wxString(),
                        wxCONFIG_USE_LOCAL_FILE | wxCONFIG_USE_RELATIVE_PATH | wxCONFIG_USE_NO_ESCAPE_CHARACTERS,
                        wxConvAuto());
    return RecordedPaths(record, group);
}

} // namespace

// The notifier stands between the unzip helper and the step and passes reports on as long as it
// has a step; otherwise they are dropped.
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

// The byte counts are not shown. The report is used as a chance to refresh the dialog and notice a
// cancel while a large entry is being written.
void BootstrapStepInstall::ArchiveNotifier::VDataProgress(wxFileOffset, wxFileOffset)
{
    if (m_step)
        m_step->KeepResponsive();
}

// The shown percentage starts at 0, but the shown text is empty, and that is what makes the first
// progress report build its text.
BootstrapStepInstall::BootstrapStepInstall() : m_context(nullptr), m_lastDone(0), m_shownPercent(0)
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
    // False means nothing was started, so the error is reported here. After true the outcome is
    // reported by StartedExtracting or ExtractProgress, and reporting here as well would end the
    // step twice.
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
        // Only levels that are really made go into the list. Unexecute removes those with all they
        // hold, so a folder that was there before must not be in it.
        if (wxFileName::DirExists(level))
            continue;
        if (!platform::MakeFolderPath(level))
        {
            tracer.Log(wxLOG_Error, "Can't create dir for the installation: %s", level);
            // Some levels may already have been made, so they are stored for undo before giving
            // up.
            RememberForUndo();
            return false;
        }
        m_createdFolders.Add(level);
    }

    // The record is opened over an existing one and adds to it: its old state is kept
    // so that an undo can tell this run's entries apart and put it back.
    const wxString recordFile = m_installDir.GetPath(wxPATH_GET_SEPARATOR) + "Install.log";
    // If the install folder itself has just been made, it cannot contain an earlier record, so
    // there is nothing to keep.
    if (!m_createdFolders.empty() && m_createdFolders.back() == folder)
        m_keptRecord.clear();
    else if (platform::PathPresent(recordFile))
    {
        m_keptRecord = platform::KeepAside(recordFile);
        if (m_keptRecord.empty())
        {
            tracer.Log(wxLOG_Error, "Can't keep the install record aside: %s", recordFile);
            RememberForUndo();
            return false;
        }
        // Not needed once the run is done.
        m_context->AddKnownFile(m_keptRecord, true);
    }
    RememberForUndo();

    // The flag stays 0 while files are being written and becomes 1 in FinishedExtracting. The
    // finalize step refuses to run on 0.
    m_context->SetApplicationInstalled(0, folder);
    InstallerLogSingleton* record = CommonSingleton<InstallerLogSingleton>::Instance();
    if (record->InitInstallLog(m_installDir.GetPath(wxPATH_GET_SEPARATOR), false) != INSTALL_LOG_OK)
        tracer.Log(wxLOG_Warning, "Couldn't init InitInstallLog() with path=%s", folder);

    StartExtracting(m_context->GetApplicationDownloadDir(), folder);
    return true;
}

void BootstrapStepInstall::StartExtracting(const wxString& archive, const wxString& folder)
{
    // The dialog exists before the extraction starts because the reports use it. Its range of 100
    // is provisional; StartedExtracting replaces it with the number of entries.
    m_progress.reset(new QenProgressDialog(MsgAppTitle(), "Installing...", 100, nullptr,
                                           PROGRESS_CAN_ABORT | PROGRESS_SMOOTH | PROGRESS_NO_WAIT_AT_END));
    m_progress->SetBannerText(MsgInstallationHeader());
    m_progress->Show();

    // The unzip helper gets only a weak reference, so the notifier has to be held in a member. As
    // a local object it would be gone when this method returns.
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
    // Progress is given to the dialog as a count of entries, so the range must be that count and
    // not 100.
    if (m_progress)
        m_progress->SetRange(count);
}

wxString BootstrapStepInstall::ProgressText(int done, int total)
{
    // Guards the division below against a total of zero.
    if (total < 1)
        return "Package unpacking malformed ... !";
    return wxString::Format(MsgInstallingProgress(),
                            static_cast<double>(done) / static_cast<double>(total) * 100.0);
}

const wxString& BootstrapStepInstall::CurrentProgressText(int done, int total)
{
    // Rounded as the format rounds (to nearest, ties to even), so an unchanged value
    // means an unchanged text.
    const double percent =
        total < 1 ? -1.0 : std::nearbyint(static_cast<double>(done) / static_cast<double>(total) * 100.0);
    // Avoids building the text anew for each entry. With 1000 entries, 251 and 254 both round to
    // 25 and share one text, while 256 rounds to 26 and makes a new one. A total below 1 is held
    // as -1, which no real share equals.
    if (m_shownText.empty() || percent != m_shownPercent)
    {
        m_shownPercent = percent;
        m_shownText = ProgressText(done, total);
    }
    return m_shownText;
}

void BootstrapStepInstall::ExtractProgress(int done, int total, ArchiveObserver::ArchiveStatus status)
{
    switch (status)
    {
    case ArchiveObserver::ARCHIVE_ENTRY_DONE:
        // Kept for KeepResponsive, which has no entry count of its own.
        m_lastDone = done;
        if (m_progress && !m_progress->Update(done, CurrentProgressText(done, total)))
        {
            LogFuncSimple().LogSimple(kModule, wxLOG_Info, "Cancelled");
            // This only asks for the stop. The message, the closing of the dialog and the status
            // follow when the helper reports ARCHIVE_CANCELLED.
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
    // Repeats the last count, so the bar does not move, but the answer still tells whether the
    // user has cancelled.
    if (m_progress && !m_progress->Update(m_lastDone) && m_unzip)
        m_unzip->Cancel();
}

void BootstrapStepInstall::FinishedExtracting()
{
    ReleaseProgressDialog();
    // Set before the status is returned, because the next state reads the flag and the path from
    // the context.
    m_context->SetApplicationInstalled(1, m_installDir.GetPath());
    ReturnStatus(m_context, STATE_INSTALL, STATE_INSTALL_SC, STATUS_OK);
}

// Stops the helper before the message is shown, so nothing more is unpacked while the user reads
// it. The status is left to the caller, since it differs between cancellation and error.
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
    m_progress.reset();
}

void BootstrapStepInstall::RememberForUndo()
{
    if (!m_context)
        return;
    // The context stores lists, so the single folder and the kept record travel as lists of one.
    // An empty list stands for no kept record.
    wxArrayString folder;
    folder.push_back(m_installDir.GetPath());
    m_context->SetUndoList(kUndoFolder, folder);
    m_context->SetUndoList(kUndoCreatedFolders, m_createdFolders);
    wxArrayString kept;
    if (!m_keptRecord.empty())
        kept.push_back(m_keptRecord);
    m_context->SetUndoList(kUndoKeptRecord, kept);
}

void BootstrapStepInstall::RestoreForUndo(BootstrapContext* context)
{
    const wxArrayString folder = context->GetUndoList(kUndoFolder);
    // Anything but one non-empty entry leaves the install folder unset, and Unexecute then skips
    // the removal inside it.
    if (folder.size() == 1 && !folder[0].empty())
        m_installDir = wxFileName::DirName(folder[0]);
    m_createdFolders = context->GetUndoList(kUndoCreatedFolders);
    const wxArrayString kept = context->GetUndoList(kUndoKeptRecord);
    m_keptRecord = kept.size() == 1 ? kept[0] : wxString();
    if (!m_keptRecord.empty())
        context->AddKnownFile(m_keptRecord, true);
}

void BootstrapStepInstall::RemoveExtractedEntries(const wxString& record)
{
    const wxString inside = m_installDir.GetPath(wxPATH_GET_SEPARATOR);
    const wxArrayString earlierFiles = RecordedPaths(m_keptRecord, "/Files");
    const wxArrayString earlierFolders = RecordedPaths(m_keptRecord, "/Folders");
    // Accepts a path only if it lies below the install folder and was not in the earlier record.
    // With "/opt/app/" as the folder, "/opt/app/bin/a" passes, while "/opt/app/" itself,
    // "/opt/apple/a" and "/opt/app/../a" do not.
    const auto ours = [&inside](const wxString& path, const wxArrayString& earlier) {
        return path.StartsWith(inside) && path.length() > inside.length() &&
               !path.Contains("/../") && !path.EndsWith("/..") && earlier.Index(path) == wxNOT_FOUND;
    };

    wxLogNull quiet;
    for (const wxString& file : RecordedPaths(record, "/Files"))
        if (ours(file, earlierFiles) && !wxDirExists(file))
            wxRemoveFile(file);
    // Folders come after the files, because wxRmdir removes only empty ones. Going deepest first,
    // "a/b" is gone before "a" is tried. Failures are expected for folders still in use and stay
    // muted.
    wxArrayString folders;
    for (const wxString& folder : RecordedPaths(record, "/Folders"))
        if (ours(folder, earlierFolders))
            folders.push_back(folder);
    // Deepest first; a folder that still holds anything (the user's files) stays.
    std::sort(folders.begin(), folders.end(),
              [](const wxString& a, const wxString& b) { return PathSeparatorCount(a) > PathSeparatorCount(b); });
    for (const wxString& folder : folders)
        wxRmdir(folder);
}

void BootstrapStepInstall::Unexecute(BootstrapContext*)
{
    LogFuncTracer tracer(kModule, wxLOG_Trace, "Unexecute");
    const wxString folder = m_installDir.IsOk() ? m_installDir.GetPath() : wxString();
    // Decides between two ways back: a folder made by this run is removed whole, while one that
    // existed before loses only the entries this run recorded.
    const bool createdByRun = !folder.empty() && m_createdFolders.Index(folder) != wxNOT_FOUND;
    if (!folder.empty() && m_installDir.DirExists())
    {
        if (createdByRun)
        {
            tracer.Log(wxLOG_Info, "Removing install dir: %s", folder);
            ArchiveDestination::RemoveTree(folder);
        }
        else
        {
            // A folder of the user's: only what this extraction wrote goes.
            tracer.Log(wxLOG_Info, "Removing the installed entries from: %s", folder);
            const wxString record = m_installDir.GetPath(wxPATH_GET_SEPARATOR) + "Install.log";
            // Must come before the old record is put back: it reads this run's record at that path
            // and compares it with the one kept aside.
            RemoveExtractedEntries(record);
            if (!m_keptRecord.empty())
                platform::PutBack(m_keptRecord, record);
            else if (wxFileName::FileExists(record))
                wxRemoveFile(record);
        }
    }
    BootstrapConfig::RemoveRegistry(wxString());
    // Removing an outer level takes the inner ones with it, so each is checked for existence
    // before its turn.
    for (const wxString& created : m_createdFolders)
        if (wxFileName::DirExists(created))
            ArchiveDestination::RemoveTree(created);
}
