/*
 * Finishes an installation whose files are already unpacked. ExecuteStep requires the installed
 * flag and path in the context, then on the Mac platform sets up uninstall data, permissions,
 * links and launch agents, writes the preferences and moves on to the launch state. Two kinds of
 * bookkeeping run alongside: the install record, which serves a later uninstall, and the member
 * lists, which serve an undo. RememberForUndo copies the lists into the context, and
 * RestoreForUndo can load them into a new object before Unexecute runs. A user's file must be kept
 * aside before it is overwritten, and Unexecute relies on that order in reverse.
 */
#include "steps/BootstrapStepFinalize.h"

#include "config/ApplicationConfig.h"
#include "config/BootstrapConfig.h"
#include "engine/BootstrapContext.h"
#include "config/BundleInfo.h"
#include "base/CommonSingleton.h"
#include "files/FileHelpers.h"
#include "record/InstallerLogSingleton.h"
#include "messages/LocMessages.h"
#include "log/LogHelper.h"
#include "engine/StateFactory.h"
#include "engine/BootstrapHost.h"
#include "dialogs/QenMessageDialog.h"
#include "platform/AtomicFile.h"
#include "platform/FileModes.h"
#include "platform/KeptFile.h"
#include "platform/LaunchAgent.h"
#include "platform/UserFolders.h"

#include <wx/dir.h>
#include <wx/filename.h>
#include <wx/utils.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace {

const char* const kModule = "StepFinalize";
const char* const kLinks = "/packages/links/";
const char* const kUninstall = "/uninstall/";

StateCreatorImpl<BootstrapStepFinalize> s_creator(STATE_FINALIZE);

// Names under which RememberForUndo stores the lists in the context and RestoreForUndo reads them
// back. Both sides must use the same name, or an undo would start from an empty or wrong list.
const char* const kUndoCreatedFiles = "FinalizeUndoCreatedFiles";
const char* const kUndoCreatedFolders = "FinalizeUndoCreatedFolders";
const char* const kUndoWrittenKeys = "FinalizeUndoWrittenKeys";
const char* const kUndoReplacedFiles = "FinalizeUndoReplacedFiles";
const char* const kUndoKeptFiles = "FinalizeUndoKeptFiles";

InstallerLogWriter* Record()
{
    return CommonSingleton<InstallerLogSingleton>::Instance()->GetWriter();
}

// The text is handed over as an argument to "%s" and not as the format itself, so a path such as
// "/tmp/50%done" is logged as it stands.
void LogSimple(unsigned long level, const wxString& text)
{
    LogFuncSimple().LogSimple(kModule, level, "%s", text);
}

bool IsEntry(const wxString& path, platform::EntryType type)
{
    return platform::EntryTypeAt(path) == type;
}

// The configured link folder without a trailing separator; empty when not set.
wxString GetLinksFolder(const wxString& key)
{
    // A missing key gives a null pointer, so the pointer is tested before the value is read.
    // Missing and empty are treated alike.
    const wxString* value = ApplicationConfig::FindValue(kLinks, key);
    if (!value || value->empty())
        return wxString();
    // Parsing the value as a folder makes "Tools/Extra" and "Tools/Extra/" give the same result,
    // "Tools/Extra".
    return wxFileName::DirName(*value).GetPath();
}

// Works through the text one character at a time and appends to a new string, so the "&" of an
// entity just written is not escaped again. For example, a<b&c becomes a&lt;b&amp;c.
wxString EscapeXml(const wxString& text)
{
    wxString out;
    for (wxUniChar c : text)
    {
        switch (c.GetValue())
        {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&apos;"; break;
        default: out += c; break;
        }
    }
    return out;
}

// Takes over a buffer that came from malloc: the text is copied as UTF-8 first and the buffer
// freed after that. A null pointer gives an empty string, and free accepts null, so callers can
// pass a result on without testing it.
wxString TakeMalloced(char* text)
{
    const wxString value = text ? wxString::FromUTF8(text) : wxString();
    free(text);
    return value;
}

} // namespace

// The context stays null until ExecuteStep sets it. KeepUserFile, RememberForUndo and
// SetInstalledRegistryKeys test for that, so they can also run on an object that has not executed.
BootstrapStepFinalize::BootstrapStepFinalize() : m_context(nullptr)
{
}

void BootstrapStepFinalize::ExecuteStep(BootstrapContext* context)
{
    LogFuncTracer tracer(kModule, wxLOG_Trace, "ExecuteStep");
    m_context = context;
    int installed = 0;
    const wxString installPath = context->GetApplicationInstalled(installed);
    // "null" is the engine's value for a path that no step ever set.
    if (installed == 0 || installPath == "null")
    {
        tracer.Log(wxLOG_Error, "Application is not installed");
        ReturnStatus(context, STATE_FINALIZE, STATE_NONE, STATUS_ERROR);
        return;
    }

    // Links, permissions and agents are extras: a failure there is logged and does not stop the
    // step. What decides between success and error is the writing of the preferences below.
    if (context->m_platform == PLATFORM_MAC)
        DoCreatelinks_Mac(installPath);
    else
        tracer.Log(wxLOG_Warning, "Couldn't create shortcuts");

    const bool keysWritten = SetInstalledRegistryKeys(installPath, 1);
    // Runs before the result is looked at, so that links, folders and agents already made can be
    // undone even when the preferences could not be written.
    RememberForUndo();
    if (!keysWritten)
    {
        tracer.Log(wxLOG_Error, "Cannot create registry keys for installed application");
        ReturnStatus(context, STATE_FINALIZE, STATE_NONE, STATUS_ERROR);
        return;
    }

    // Sent before the dialog is shown, because ShowModal blocks until the user closes it and the
    // host would otherwise learn of the result only then.
    if (BootstrapHost* host = context->GetHost())
        host->SendInstallResultEvent(true);
    QenMessageDialog dialog(MsgAppTitle(), wxString(), BTN_CLOSE, LAYOUT_FOOTER_BETWEEN, nullptr);
    dialog.SetMessage(MsgInstallationSuccessful());
    dialog.SetBannerText(MsgInstallationHeader());
    dialog.ShowModal();
    ReturnStatus(context, STATE_FINALIZE, STATE_LAUNCH_APP, STATUS_OK);
}

// Permissions are set before the agents are loaded. The agent's property list asks for a start at
// load, so the executable may be run as soon as it is registered. The result is true in every
// case; failures show up only in the log.
bool BootstrapStepFinalize::DoCreatelinks_Mac(const wxString& installPath)
{
    LogFuncTracer tracer(kModule, wxLOG_Trace, "DoCreatelinks_Mac");
    DoSetUninstallInfo();
    DoSetExecPermissions_Mac(installPath);
    DoCreateAppsSymlinks_Mac(installPath);
    DoAddAppsToAutoStart_Mac(installPath);
    return true;
}

void BootstrapStepFinalize::DoSetUninstallInfo()
{
    for (const wxString& port : ApplicationConfig::GetArray(kUninstall, "uninstaller_check_ports"))
    {
        // The conversion only serves as a test, and the original text is what gets recorded.
        // "8080" passes; "80a" and an empty entry are left out.
        long number = 0;
        if (port.ToLong(&number, 10))
            Record()->AddPort(port);
    }
    for (const wxString& name : ApplicationConfig::GetArray(kUninstall, "uninstaller_kill_process"))
        Record()->AddProcessToKill(name);
    for (const wxString& name : ApplicationConfig::GetArray(kUninstall, "uninstaller_check_process"))
        Record()->AddProcess(name);
    for (const wxString& name : ApplicationConfig::GetArray(kUninstall, "uninstaller_uninst_app"))
        if (!name.empty())
            Record()->AddUninstallApp(name);
}

// An entry can name an existing file by absolute path, a bundle ending in ".app", or a file
// relative to the install folder. They are tried in that order. An absolute path to a bundle is a
// folder and not a file, so it fails the first test and reaches the second.
void BootstrapStepFinalize::DoSetExecPermissions_Mac(const wxString& installPath)
{
    for (const wxString& entry : ApplicationConfig::GetArray(kLinks, "set_perm_for_apps"))
    {
        if (entry.empty())
            continue;
        wxString target;
        if (wxFileName(entry).IsAbsolute() && IsEntry(entry, platform::EntryType::File))
            target = entry;
        else if (entry.EndsWith(".app"))
        {
            // A bare "Tool.app" becomes that folder inside the install folder. The bundle lookup
            // then names its main executable, and the whole folder holding that executable is
            // treated, so helper programs beside it become executable too.
            wxFileName bundle = wxFileName::DirName(installPath);
            if (!entry.Contains("/"))
                bundle.AppendDir(entry);
            const wxString executable = TakeMalloced(GetBundleExecutablePath(bundle.GetPath().utf8_str()));
            if (!executable.empty())
                SetExecPermissionForApp(wxFileName(executable).GetPath());
            // The bundle branch has done its work through SetExecPermissionForApp, which logs its
            // own failures, so the single-file handling below is skipped.
            continue;
        }
        else
        {
            const wxString path = installPath + "/" + entry;
            if (IsEntry(path, platform::EntryType::File))
                target = path;
        }
        // The target is still empty when neither file test matched; such an entry is passed over
        // without a message.
        if (!target.empty() && !platform::MakeExecutable(target))
            LogSimple(wxLOG_Error, "Could not set executable permission to: " + target);
    }
}

// Handles the direct entries of the folder, hidden ones and subfolders included, but does not
// descend into the subfolders. False means only that the folder could not be opened; a failure on
// a single entry is logged and the loop goes on.
bool BootstrapStepFinalize::SetExecPermissionForApp(const wxString& folder)
{
    LogSimple(wxLOG_Info, "Setting exec permission for app: " + folder);
    wxDir dir;
    {
        // Mutes the wxWidgets error for the opening alone. The block ends the muting, so messages
        // from the loop below are still seen.
        wxLogNull quiet;
        if (!dir.Open(folder))
            return false;
    }
    wxString name;
    for (bool more = dir.GetFirst(&name, wxEmptyString, wxDIR_FILES | wxDIR_DIRS | wxDIR_HIDDEN); more;
         more = dir.GetNext(&name))
    {
        const wxString path = folder + "/" + name;
        // A link that cannot be made executable is not reported, while a failure on an ordinary
        // file or folder is.
        if (!platform::MakeExecutable(path) && !IsEntry(path, platform::EntryType::Link))
            LogSimple(wxLOG_Error, "Could not set executable permission to: " + path);
    }
    return true;
}

void BootstrapStepFinalize::DoCreateAppsSymlinks_Mac(const wxString& installPath)
{
    LogFuncTracer tracer(kModule, wxLOG_Trace, "DoCreateAppsSymlinks_Mac");
    DoCreateLocationLinks(installPath, "set_start_menu_lnk_folder", "set_start_menu_lnk", "Applications");
    DoCreateLocationLinks(installPath, "set_desktop_lnk_folder", "set_desktop_lnk", "Desktop");
}

// Builds the link folder from the home folder, the fixed subfolder and the configured path, then
// puts one link there for each usable entry. With no links configured it returns before any folder
// is looked at or made.
void BootstrapStepFinalize::DoCreateLocationLinks(const wxString& installPath,
                                                  const wxString& folderKey,
                                                  const wxString& listKey,
                                                  const wxString& homeSubfolder)
{
    const wxArrayString links = ApplicationConfig::GetArray(kLinks, listKey);
    if (links.empty())
        return;

    wxFileName linkFolder = wxFileName::DirName(platform::GetHomeDir());
    linkFolder.AppendDir(homeSubfolder);
    // Missing levels are noted before they are made, because the single MakeFolderPath call
    // further down creates the whole chain and could not tell afterwards which levels are new.
    // This one is kept for undo only and not put in the install record.
    if (!wxFileName::DirExists(linkFolder.GetPath()))
        m_createdFolders.push_back(linkFolder.GetPath());

    const wxString folderValue = GetLinksFolder(folderKey);
    if (!folderValue.empty())
    {
        // With "Tools/Extra" below "Applications" and neither present, first
        // ".../Applications/Tools" and then ".../Applications/Tools/Extra" are noted. The parent
        // comes first, and a level that already exists is left out, so it survives both undo and
        // uninstall.
        const wxArrayString components = wxFileName::DirName(folderValue).GetDirs();
        for (const wxString& component : components)
        {
            linkFolder.AppendDir(component);
            if (!wxFileName::DirExists(linkFolder.GetPath()))
            {
                m_createdFolders.push_back(linkFolder.GetPath());
                Record()->AddFolder(linkFolder.GetPath());
            }
        }
    }

    const wxString folderPath = linkFolder.GetPath();
    if (!wxFileName::DirExists(folderPath))
    {
        LogSimple(wxLOG_Info, "Creating dir: " + folderPath);
        if (!platform::MakeFolderPath(folderPath))
        {
            LogSimple(wxLOG_Warning, "Couldn't create dir");
            return;
        }
        // The path may already be in the list from the loop above. Unexecute checks that a real
        // folder is there before removing it, so a second mention has no effect.
        m_createdFolders.push_back(folderPath);
        if (!folderValue.empty())
            Record()->AddFolder(folderPath);
    }

    for (const wxString& entry : links)
    {
        if (entry.empty())
            continue;
        // An entry reads "file=link". The part before "=" is cut down to its last component, so
        // "bin/Tool=My Tool" points at "Tool" directly in the install folder, and the link is
        // called "My Tool".
        const wxFileName target(installPath, wxFileName(entry.BeforeFirst('=')).GetFullName());
        if (!target.IsOk() || target.GetFullName().empty())
        {
            LogSimple(wxLOG_Warning, "File is not valid: " + target.GetFullPath());
            continue;
        }
        if (!DoCreateSymlinks_Mac(target.GetFullPath(), linkFolder.GetPathWithSep() + entry.AfterFirst('=')))
            LogSimple(wxLOG_Warning, "Couldnt' create symlink for: " + target.GetFullPath() + " ");
    }
}

bool BootstrapStepFinalize::DoCreateSymlinks_Mac(const wxString& target, const wxString& link)
{
    LogFuncTracer tracer(kModule, wxLOG_Trace, "DoCreateSymlinks_Mac");
    int code = 0;
    if (!platform::MakeSymbolicLink(target, link, code))
    {
        tracer.Log(wxLOG_Error, "::symlink returned: %d - %s", code, wxString(strerror(code)));
        tracer.Log(wxLOG_Error, "Couldn't create symlink from: '%s' to '%s'", target, link);
        return false;
    }
    // Reached only when the link was really made. A file that was already in its place is
    // therefore never listed, and neither undo nor uninstall will delete it on account of this
    // step.
    Record()->AddFile(link);
    m_createdFiles.push_back(link);
    return true;
}

void BootstrapStepFinalize::DoAddAppsToAutoStart_Mac(const wxString& installPath)
{
    for (const wxString& entry : ApplicationConfig::GetArray(kLinks, "set_autostart_apps"))
    {
        if (entry.empty())
            continue;
        wxString name;
        wxString arguments;
        SplitKeyValue(entry, '=', '"', name, arguments);
        if (name.empty())
            continue;
        // The name comes from the configuration and must be a file directly in the
        // install folder; with a "/" it is no such name and gives no executable.
        if (name.Find('/') != wxNOT_FOUND)
        {
            LogFuncSimple().LogSimple(kModule, wxLOG_Warning, "Can't obtain application executable path: %s",
                                      installPath + "/" + name);
            continue;
        }
        AddToAutoStart_Mac(wxFileName(installPath, name).GetFullPath(), arguments);
    }
}

wxString BootstrapStepFinalize::BuildAgentPropertyList(const wxString& executable,
                                                       const wxString& agentName,
                                                       const wxString& arguments)
{
    // The placeholders are filled in below. RunAtLoad makes launchd start the program when the
    // agent is loaded, which includes each login, and KeepAlive set to false means it is not
    // restarted after it exits.
    wxString text =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
        "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
        "<plist version=\"1.0\">\n"
        "  <dict>\n"
        "    <key>Label</key>\n"
        "    <string>velmomobile.$(APP_NAME)</string>\n"
        "    <key>ProgramArguments</key>\n"
        "    <array>\n"
        "      <string>$(APP_TO_REPLACE)</string>\n"
        "$(APP_ARGUMENTS)    </array>\n"
        "    <key>ProcessType</key>\n"
        "       <string>Interactive</string>\n"
        "     <key>RunAtLoad</key>\n"
        "    <true/>\n"
        "       <key>KeepAlive</key>\n"
        "    <false/>\n"
        "  </dict>\n"
        "</plist>";
    // Every value is escaped: names and arguments come from the package and the
    // configuration, and must not change the document's structure.
    text.Replace("$(APP_TO_REPLACE)", EscapeXml(executable));
    // The label must stay in line with the file name and the autostart entry name in
    // AddToAutoStart_Mac, which put the same prefix before the same agent name.
    text.Replace("$(APP_NAME)", EscapeXml(agentName));
    // The whole argument text goes into one string element, so "--a --b" reaches the program as a
    // single argument and not as two. Without arguments only a line break takes the placeholder's
    // place.
    text.Replace("$(APP_ARGUMENTS)",
                 arguments.empty() ? wxString("\n")
                                   : wxString::Format("<string>%s</string>\n", EscapeXml(arguments)));
    return text;
}

// Makes the two levels one by one so that only those that were missing are remembered. If the
// second fails, the first is already in the list and an undo still removes it. The last check
// confirms the folder the caller will write to.
bool BootstrapStepFinalize::MakeAgentsFolder(const wxString& folder)
{
    // Library itself is missing on a fresh Linux home; it is made and remembered too.
    wxFileName level = wxFileName::DirName(platform::GetHomeDir());
    for (const char* component : {"Library", "LaunchAgents"})
    {
        level.AppendDir(component);
        const wxString path = level.GetPath();
        if (wxFileName::DirExists(path))
            continue;
        if (!platform::MakeFolderPath(path))
            return false;
        m_createdFolders.push_back(path);
    }
    return wxFileName::DirExists(folder);
}

void BootstrapStepFinalize::AddToAutoStart_Mac(const wxString& applicationPath,
                                               const wxString& arguments)
{
    LogFuncTracer tracer(kModule, wxLOG_Trace, "AddToAutoStart_Mac");
    char* nameBuffer = nullptr;
    // The lookup fills nameBuffer as well as returning the path, so the name may be read only
    // after this statement. Both buffers are owned here and released by TakeMalloced, also on the
    // early returns below.
    const wxString executable =
        TakeMalloced(GetBundleExecutablePath(applicationPath.utf8_str(), &nameBuffer));
    const wxString executableName = TakeMalloced(nameBuffer);
    if (executable.empty())
    {
        tracer.Log(wxLOG_Warning, "Can't obtain application executable path: %s", applicationPath);
        return;
    }
    if (!wxFileName::FileExists(executable))
    {
        tracer.Log(wxLOG_Warning, "Executable binary doesn't exists: %s", executable);
        return;
    }
    // Without a name from the bundle lookup, the file name of the application path is used,
    // extension included, so "Tool.app" would give an agent called "Tool.app".
    const wxString agentName =
        executableName.empty() ? wxFileName(applicationPath).GetFullName() : executableName;
    const wxString text = BuildAgentPropertyList(executable, agentName, arguments);

    const wxString folder = platform::GetHomeDir() + "/Library/LaunchAgents/";
    if (!wxFileName::DirExists(folder))
    {
        tracer.Log(wxLOG_Info, "Creating dir for autostart: %s", folder);
        if (!MakeAgentsFolder(folder))
        {
            tracer.Log(wxLOG_Warning, "Couldnt create dir ... aborting adding file to autostart");
            return;
        }
    }

    // Written whole through a temporary file: the loader never sees half a list, and a
    // failed write leaves nothing behind.
    const wxString file = folder + wxString::Format("velmomobile.%s.plist", agentName);
    const wxScopedCharBuffer bytes = text.utf8_str();
    wxString error;
    // An agent file of the same name may belong to the user or an earlier installation. If it
    // cannot be kept aside, it is left alone and the agent is not set up.
    if (!KeepUserFile(file))
    {
        tracer.Log(wxLOG_Error, "Can't keep the existing file aside: %s", file);
        return;
    }
    if (!platform::ReplaceFileAtomically(file, bytes.data(), bytes.length(), 0644, &error))
    {
        tracer.Log(wxLOG_Error, "Can't write out stream ");
        tracer.Log(wxLOG_Error, "%s", error);
        return;
    }
    // Listed only after the write succeeded. If the write fails, a file kept aside is still in the
    // replaced list, and Unexecute brings it back.
    Record()->AddFile(file);
    m_createdFiles.push_back(file);

    wxMilliSleep(100);
    // Loading the agent can write a separate autostart entry, so an existing one is kept aside
    // before the load and not after it. An empty path means there is none to look after.
    const wxString entry = platform::AutostartEntryPath("velmomobile." + agentName);
    if (!entry.empty() && !KeepUserFile(entry))
    {
        tracer.Log(wxLOG_Error, "Can't keep the existing file aside: %s", entry);
        return;
    }
    // What the load created is taken over before its success is tested, because a load that fails
    // part of the way may still have left folders or an entry behind. The failure itself is only
    // logged, and the property list stays in place.
    const platform::LaunchAgentLoad load = platform::LoadLaunchAgent(file);
    for (const wxString& created : load.createdFolders)
        m_createdFolders.push_back(created);
    if (!load.autostartEntry.empty())
    {
        Record()->AddFile(load.autostartEntry);
        m_createdFiles.push_back(load.autostartEntry);
    }
    if (!load.ok)
    {
        tracer.Log(wxLOG_Error, "Cant lunch launchctl load -w to add to autostart");
        tracer.Log(wxLOG_Error, "%s", load.error);
    }
}

// Writes the install path and the installed flag to the preferences. False makes ExecuteStep end
// with an error, so it is returned for an empty path, for preferences that cannot be located or
// kept aside, and for a failed write.
bool BootstrapStepFinalize::SetInstalledRegistryKeys(const wxString& installPath, long installed)
{
    LogFuncTracer tracer(kModule, wxLOG_Trace, "SetInstalledRegistryKeys");
    if (installPath.empty())
    {
        tracer.Log(wxLOG_Error, "empty path");
        return false;
    }
    Record()->SetInstallPath(installPath);
    const wxString pathName =
        ApplicationConfig::GetValue("/bootstrap/", "tl_reg_key_name_inst_path", "InstallPath");
    const wxString flagName =
        ApplicationConfig::GetValue("/bootstrap/", "tl_reg_key_name_inst_is_installed", "Installed");

    // Preferences are written on the Mac platform only. Elsewhere, recording the install path
    // above is enough and counts as success.
    if (!m_context || m_context->m_platform != PLATFORM_MAC)
        return true;

    const wxString preferences = BootstrapConfig::GetRegistryPath(wxString());
    // Unexecute reads this path back from the context to recognise the preferences among the
    // replaced files, so it is set before anything is written.
    m_context->SetInstallPackageRegistryPath(preferences);
    Record()->AddFile(preferences);
    if (preferences.empty())
    {
        tracer.Log(wxLOG_Error, "Cant fetch application preferences path");
        return false;
    }
    // The preferences of an earlier run are put back whole on undo.
    if (!KeepUserFile(preferences))
    {
        tracer.Log(wxLOG_Error, "Can't keep the existing file aside: %s", preferences);
        return false;
    }
    if (!BootstrapConfig::SetRegistryKeyValue(pathName, wxString(), installPath))
    {
        tracer.Log(wxLOG_Error, "BootstrapConfig::SetRegistryKeyValue returned error");
        return false;
    }
    // A key is noted only after its own write succeeded. If the flag below fails, an undo deletes
    // just the path key.
    m_writtenKeys.push_back(pathName);
    if (!BootstrapConfig::SetRegistryKeyValue(flagName, wxString(), installed))
    {
        tracer.Log(wxLOG_Error, "BootstrapConfig::SetRegistryKeyValue returned error");
        return false;
    }
    m_writtenKeys.push_back(flagName);
    return true;
}

bool BootstrapStepFinalize::KeepUserFile(const wxString& path)
{
    // Nothing at the path means nothing to keep. A path already in the list must not be kept a
    // second time: the file there may by now be the step's own, and it would then be taken for the
    // user's.
    if (!platform::PathPresent(path) || m_replacedFiles.Index(path) != wxNOT_FOUND)
        return true;
    const wxString kept = platform::KeepAside(path);
    if (kept.empty())
        return false;
    // The two lists run in parallel: entry i of one belongs to entry i of the other, so they must
    // grow together.
    m_replacedFiles.push_back(path);
    m_keptFiles.push_back(kept);
    // Not needed once the run is done.
    if (m_context)
        m_context->AddKnownFile(kept, true);
    // Stored at once and not only at the end of ExecuteStep, so the context knows of the user's
    // file before it is overwritten.
    RememberForUndo();
    return true;
}

void BootstrapStepFinalize::RememberForUndo()
{
    if (!m_context)
        return;
    m_context->SetUndoList(kUndoCreatedFiles, m_createdFiles);
    m_context->SetUndoList(kUndoCreatedFolders, m_createdFolders);
    m_context->SetUndoList(kUndoWrittenKeys, m_writtenKeys);
    m_context->SetUndoList(kUndoReplacedFiles, m_replacedFiles);
    m_context->SetUndoList(kUndoKeptFiles, m_keptFiles);
}

void BootstrapStepFinalize::RestoreForUndo(BootstrapContext* context)
{
    m_createdFiles = context->GetUndoList(kUndoCreatedFiles);
    m_createdFolders = context->GetUndoList(kUndoCreatedFolders);
    m_writtenKeys = context->GetUndoList(kUndoWrittenKeys);
    m_replacedFiles = context->GetUndoList(kUndoReplacedFiles);
    m_keptFiles = context->GetUndoList(kUndoKeptFiles);
    // Lists of different length cannot be matched by index. With two replaced files and one kept
    // name, both names become empty, which keeps the indexing in Unexecute within bounds and
    // avoids putting a file back in the wrong place.
    if (m_keptFiles.size() != m_replacedFiles.size())
        m_keptFiles.assign(m_replacedFiles.size(), wxString());
    for (const wxString& kept : m_keptFiles)
        if (!kept.empty())
            context->AddKnownFile(kept, true);
}

// Created files and folders go first, and replaced files are put back after that. An agent file
// can be in both the created and the replaced list, so the other order would delete the user's
// file just after restoring it.
void BootstrapStepFinalize::Unexecute(BootstrapContext* context)
{
    LogFuncTracer tracer(kModule, wxLOG_Trace, "Unexecute");
    // The overloads taking an error code do not throw, so an entry that is already gone or cannot
    // be removed does not stop the rest of the undo.
    std::error_code ignored;
    // Links go, never what they point to.
    for (const wxString& file : m_createdFiles)
        std::filesystem::remove(std::filesystem::path(file.fn_str().data()), ignored);
    // A folder found missing may have been a file or a link of the user's in its
    // place (the step then could not make it); only a real folder is removed.
    for (const wxString& folder : m_createdFolders)
    {
        const std::filesystem::path path(folder.fn_str().data());
        // The status is that of the path itself, without following a link. A link to a folder is
        // therefore left alone, and its target is not emptied.
        if (std::filesystem::is_directory(std::filesystem::symlink_status(path, ignored)))
            std::filesystem::remove_all(path, ignored);
    }
    // What the step replaced comes back as it was; the preferences of an earlier run
    // among them, whole, so none of their values is lost.
    const wxString preferences = context ? context->GetInstallPackageRegistryPath() : wxString();
    bool preferencesKept = false;
    for (size_t i = 0; i < m_replacedFiles.size(); ++i)
    {
        if (!platform::PutBack(m_keptFiles[i], m_replacedFiles[i]))
            continue;
        preferencesKept = preferencesKept || m_replacedFiles[i] == preferences;
    }
    // The earlier preferences are back in full. Deleting keys now would remove values that belong
    // to that earlier run.
    if (preferencesKept)
        return;

    for (const wxString& key : m_writtenKeys)
        BootstrapConfig::DeleteRegistryKey(key, wxString());

    tracer.Log(wxLOG_Info, "Removing registry path: %s", preferences);
    BootstrapConfig::RemoveRegistry(wxString());
    // Unset reads "null": never a file of that name in the working folder. Only a file
    // this step created goes.
    if (!preferences.empty() && preferences != "null" && wxFileName::FileExists(preferences) &&
        !m_writtenKeys.empty())
        wxRemoveFile(preferences);
}
