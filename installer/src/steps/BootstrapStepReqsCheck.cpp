/*
 * Decides whether the run launches an existing application, stops, or goes on to package
 * selection. ExecuteStep drives the checks in a fixed order: CheckInstallationDir reads the stored
 * preferences, and its answer feeds CheckAppInstalled, which looks for the bundle on disk or else
 * stores the manifest address in the context. The later checks run only when something has to be
 * installed. They share m_installFolder and m_toInstall, so the order of the first two calls
 * matters. Each way out of ExecuteStep reports one status through ReturnStatus.
 */
#include "steps/BootstrapStepReqsCheck.h"

#include "config/ApplicationConfig.h"
#include "config/BootstrapConfig.h"
#include "engine/BootstrapContext.h"
#include "files/FileHelpers.h"
#include "messages/LocMessages.h"
#include "translation/LocTranslationHelper.h"
#include "log/LogHelper.h"
#include "engine/StateFactory.h"
#include "connection/ConnectionManager.h"
#include "dialogs/QenMessageDialog.h"
#include "dialogs/QenMessageEulaDialog.h"
#include "platform/MainBundle.h"
#include "platform/SystemMemory.h"
#include "platform/UserFolders.h"

#include <wx/msgdlg.h>
#include <wx/translation.h>

namespace {

const char* const kModule = "StepReqsCheck";
const char* const kPackages = "/packages/";
constexpr long kErrorBoxStyle = wxICON_ERROR | wxCLOSE | wxCENTRE;
// 512 for the error icon, 64 for the close button and 1 for centring add up to 577.
static_assert(kErrorBoxStyle == 577, "the error box style of the installer");

StateCreatorImpl<BootstrapStepReqsCheck> s_creator(STATE_REQS_CHECK);

// A function-local static is built on first use, so it is ready whatever the order of static
// initialisation. It is shared by the whole process.
BootstrapStepReqsCheck::ResourceQueries& Queries()
{
    static BootstrapStepReqsCheck::ResourceQueries queries;
    return queries;
}

wxLongLong FreeDiskBytes(const wxString& folder)
{
    // A failed query counts as no free space.
    wxLongLong freeBytes = 0;
    // The query's own bool is not looked at: a failure counts as no space because freeBytes keeps
    // its starting 0.
    if (Queries().freeDisk)
        Queries().freeDisk(folder, freeBytes);
    else
        wxGetDiskSpace(folder, nullptr, &freeBytes);
    return freeBytes;
}

// A result of -1 means the amount is unknown, and CheckHWResources then skips the memory
// comparison.
wxMemorySize FreeMemoryBytes()
{
    // What programs can still get, page cache included (the toolkit's figure leaves
    // the cache out and runs a shell).
    return Queries().freeMemory ? Queries().freeMemory() : wxMemorySize(platform::GetAvailableMemoryBytes());
}

void ShowErrorBox(const wxString& message)
{
    wxMessageDialog box(nullptr, message, MsgAppTitle(), kErrorBoxStyle);
    box.ShowModal();
}

} // namespace

BootstrapStepReqsCheck::BootstrapStepReqsCheck() : m_context(nullptr), m_toInstall(true)
{
}

// The replacement outlives any step object, so a test has to pass empty queries when it ends, or
// later checks keep using its own.
void BootstrapStepReqsCheck::SetResourceQueriesForTesting(const ResourceQueries& queries)
{
    Queries() = queries;
}

void BootstrapStepReqsCheck::ExecuteStep(BootstrapContext* context)
{
    LogFuncTracer tracer(kModule, wxLOG_Trace, __FILE__, "ExecuteStep", __LINE__);
    // Must be set before the checks below: CheckAppInstalled takes the default folder from the
    // context and writes its findings back to it.
    m_context = context;
    m_deviceName = ApplicationConfig::GetDeviceName();

    // The inner call runs first and may fill m_installFolder. False here does not mean "not
    // installed"; it means the configuration lacks the application name or the manifest address.
    if (!CheckAppInstalled(CheckInstallationDir()))
    {
        ReturnStatus(context, STATE_REQS_CHECK, STATE_NONE, STATUS_ERROR);
        return;
    }

    // Only a bundle found on disk clears m_toInstall, so from here on an installation is needed.
    if (!m_toInstall)
    {
        QenMessageDialog dialog(MsgAppTitle(), wxString(), BTN_CLOSE, LAYOUT_FOOTER_BETWEEN, nullptr);
        dialog.SetMessage(MsgAppAlreadyInstalled());
        dialog.SetBannerText(MsgInstallationHeader());
        dialog.ShowModal();
        ReturnStatus(context, STATE_REQS_CHECK, STATE_LAUNCH_APP, STATUS_OK);
        return;
    }

    // The install step installs into this folder; a value that names none would only
    // fail after the whole package was downloaded.
    if (!context->GetUserDataFolder(kPackages, "tl_install_destination").IsOk())
    {
        tracer.Log(wxLOG_Error, "Installation path is not valid");
        ShowErrorBox(MsgInstallationError());
        ReturnStatus(context, STATE_REQS_CHECK, STATE_NONE, STATUS_ERROR);
        return;
    }

    // FindValue gives a pointer that may be null; a missing setting is passed on as an empty
    // address.
    const wxString* uri = ApplicationConfig::FindValue("/bootstrap/", "bootstrap_net_check_uri");
    if (!ConnectionManager::IsOnline(uri ? *uri : wxString()))
    {
        tracer.Log(wxLOG_Error, "No internet connection");
        ShowErrorBox(MsgNoInternetConnection());
        ReturnStatus(context, STATE_REQS_CHECK, STATE_NONE, STATUS_CANCELLED);
        return;
    }

    wxString message;
    // On failure the message always holds some text, because CheckHWResources fills it before its
    // first test.
    if (!CheckHWResources(message))
    {
        ShowErrorBox(wxString::Format(MsgHardwareDetectionError(), message));
        ReturnStatus(context, STATE_REQS_CHECK, STATE_NONE, STATUS_CANCELLED);
        return;
    }

    QenMessageEulaDialog dialog(MsgAppTitle(), wxString(), MsgEulaAccept(), wxString(),
                                BTN_YES | BTN_NO, LAYOUT_FOOTER_FIRST, nullptr);
    dialog.SetBannerText(MsgInstallationHeader());
    dialog.SetMessage(wxString::Format(MsgInstallQuestion(), m_deviceName));
    // An unreadable licence leaves the box with its placeholder text.
    dialog.LoadEulaFromFile(GetEulaFilePath());
    // Only an explicit yes goes on to package selection; closing the dialog in another way counts
    // as cancelling.
    if (dialog.ShowModal() == wxID_YES)
        ReturnStatus(context, STATE_REQS_CHECK, STATE_PACKAGE_SELECT, STATUS_OK);
    else
        ReturnStatus(context, STATE_REQS_CHECK, STATE_NONE, STATUS_CANCELLED);
}

// Undoes the step only while the context says nothing is installed (0), so the folder of an
// existing installation is left alone. The empty test covers a run that ended before
// m_installFolder was set.
void BootstrapStepReqsCheck::Unexecute(BootstrapContext* context)
{
    LogFuncTracer tracer(kModule, wxLOG_Trace, __FILE__, "Unexecute", __LINE__);
    const wxString folder = m_installFolder.GetPath();
    if (context && context->GetIsApplicationInstalled() == 0 && !folder.empty())
        wxRmDirIfEmpty(folder, false);
}

// True needs three things: an existing preferences file, an installed flag of exactly 1 and a
// stored path. m_installFolder changes only when all three hold, so after false CheckAppInstalled
// can fall back to the default folder.
bool BootstrapStepReqsCheck::CheckInstallationDir()
{
    LogFuncTracer tracer(kModule, wxLOG_Trace, "CheckInstallationDir");
    const wxString preferences = BootstrapConfig::GetRegistryPath(wxString());
    if (preferences.empty() || !wxFileName::FileExists(preferences))
        return false;
    tracer.Log(wxLOG_Info, "Found application preferences path: %s", preferences);

    long installed = 0;
    const wxString flagName =
        ApplicationConfig::GetValue(kPackages, "tl_reg_key_name_inst_is_installed", "Installed");
    if (!BootstrapConfig::GetRegistryKeyValue(flagName, wxString(), installed) || installed != 1)
        return false;

    wxString path;
    const wxString pathName =
        ApplicationConfig::GetValue(kPackages, "tl_reg_key_name_inst_path", "InstallPath");
    if (!BootstrapConfig::GetRegistryKeyValue(pathName, wxString(), path))
        return false;
    // DirName takes the whole text as a folder. Built as a plain file name, "/Apps/Tool" would
    // lose its last part and GetPath would give "/Apps".
    m_installFolder = wxFileName::DirName(path);
    return true;
}

bool BootstrapStepReqsCheck::CheckAppInstalled(bool installed)
{
    LogFuncTracer tracer(kModule, wxLOG_Trace, "CheckAppInstalled");
    // Without a path from the preferences, the configured destination is used; the later disk
    // space check reads the same member.
    if (m_installFolder.GetPath().empty() && m_context)
        m_installFolder = m_context->GetUserDataFolder(kPackages, "tl_install_destination");

    wxString name;
    wxString arguments;
    // Only the name part is used here; the arguments are split off so that they do not end up in
    // the bundle path.
    SplitKeyValue(ApplicationConfig::GetValue(kPackages, "tl_launch_app_name"), '=', '"', name,
                  arguments);
    if (name.empty())
    {
        tracer.Log(wxLOG_Error, "Couldnt find main application in config");
        return false;
    }

    const wxString folder = m_installFolder.GetPath();
    tracer.Log(wxLOG_Info, "Will try to find main app '%s' in: %s", name, folder);
    if (installed && !folder.empty() && wxFileName::DirExists(folder))
    {
        // The application is a bundle, which is a folder on disk, hence DirExists and not
        // FileExists.
        const wxString bundle = folder + "/" + name;
        if (wxFileName::DirExists(bundle))
        {
            tracer.Log(wxLOG_Info, "Main application was found in %s", bundle);
            m_toInstall = false;
            // The context gets the folder that contains the bundle, not the path of the bundle
            // itself.
            if (m_context)
                m_context->SetApplicationInstalled(1, folder);
            return true;
        }
        tracer.Log(wxLOG_Info, "Cannot find main applicaion in %s", bundle);
    }
    // Also reached when the preferences claim an installation but the bundle is gone; the
    // application is then installed again.
    m_toInstall = true;
    return PrepareManifestAddress();
}

bool BootstrapStepReqsCheck::PrepareManifestAddress()
{
    const wxString url = ApplicationConfig::GetValue(kPackages, "tl_addr_xml_inst_pkg");
    if (url.empty())
    {
        LogFuncSimple().LogSimple(kModule, wxLOG_Error, "Cant find '%s' in config file",
                                  "tl_addr_xml_inst_pkg");
        return false;
    }
    LogFuncSimple().LogSimple(kModule, wxLOG_Info,
                              "application not installed\nLatest Build will be selected from XML: %s",
                              url);
    if (m_context)
        m_context->SetXmlAddrInfoInst(url);
    // Repeats what CheckAppInstalled sets, so the state is also right when this method is called
    // on its own.
    m_toInstall = true;
    return true;
}

// Compares free space and memory with the configured minimums in MB. A minimum that is not a
// decimal number fails the check. An empty disk setting ends it with success before the memory
// setting is read.
bool BootstrapStepReqsCheck::CheckHWResources(wxString& message)
{
    LogFuncTracer tracer(kModule, wxLOG_Trace, "CheckHWResources");
    // The fallback text for failures that set no message of their own, such as an unreadable
    // number. It also remains after success, so callers should read it only on false.
    message = "Internal error";

    const wxString diskValue = ApplicationConfig::GetValue(kPackages, "tl_req_min_disk_space");
    if (diskValue.empty())
        return true;
    long minDisk = 0;
    if (!diskValue.ToLong(&minDisk, 10))
    {
        tracer.Log(wxLOG_Error, "Cant convert to long %s", diskValue);
        return false;
    }

    // On a first installation the folder usually does not exist yet, and a query on a missing
    // folder would fail and count as no space. The home folder is measured instead.
    wxString folder = m_installFolder.GetPath();
    if (folder.empty() || !wxFileName::DirExists(folder))
        folder = platform::GetHomeDir();
    // 1048576 bytes are one MB and the division drops the remainder: 2047.9 MB free counts as 2047
    // and fails a minimum of 2048.
    const long long freeMb = (FreeDiskBytes(folder) / 1048576).GetValue();
    if (freeMb < minDisk)
    {
        message.clear();
        // Used for the message only: a minimum of 2048 MB is shown as 2 GB, without decimals.
        const float gigabytes = static_cast<float>(minDisk) * (1.0f / 1024.0f);
        message = wxString::Format(
            wxGetTranslation("Not enough disk space on drive: %s\nMinimum required: %ld MB [%3.0lf GB]"),
            folder, minDisk, static_cast<double>(gigabytes));
        tracer.Log(wxLOG_Error, "Not enough disk space on the drive: %lld", freeMb);
        return false;
    }

    const wxMemorySize freeMemory = FreeMemoryBytes();
    const wxString ramValue = ApplicationConfig::GetValue(kPackages, "tl_req_min_ram_free");
    if (ramValue.empty())
        return true;
    long minRam = 0;
    if (!ramValue.ToLong(&minRam, 10))
    {
        tracer.Log(wxLOG_Error, "Cant convert to long %s", ramValue);
        return false;
    }
    // An unknown amount (-1) passes. Otherwise whole MB are compared, and having exactly the
    // minimum is enough.
    if (freeMemory != -1 && (freeMemory / 1048576).GetValue() < minRam)
    {
        message = wxString::Format(
            wxGetTranslation("Not enough free RAM.\nAvailable: %lld MB\nMinimum required: %ld MB"),
            (freeMemory / 1048576).GetValue(), minRam);
        tracer.Log(wxLOG_Error, "Not enough RAM: have: %lld required: %ld", freeMemory.GetValue(), minRam);
        return false;
    }
    return true;
}

// Prefers the licence beside the translation catalogues and falls back to the bundle's resources.
// The file's existence is not checked here; the caller copes with one that cannot be read.
wxString BootstrapStepReqsCheck::GetEulaFilePath()
{
    wxString folder;
    if (m_context)
        if (LocTranslationHelper* helper = m_context->GetTranslationHelper())
            folder = helper->GetCatalogDir();
    if (folder.empty())
        folder = platform::GetMainBundleResourcesDir();
    const wxString path = folder + wxFileName::GetPathSeparator() + "eula.txt";
    LogFuncSimple().LogSimple(kModule, wxLOG_Info, "Reading EULA from: %s", path);
    return path;
}
