/*
 * Installs the sidecar on a worker thread: it reads the metadata, downloads and checks the
 * package, then extracts it or runs it as an installer program. Entry runs DoInstall, and
 * PostResponse queues each phase to the owning step. For an installer program the worker announces
 * SC_PHASE_RUN_INSTALLER and sleeps on m_semaphore until LaunchInstaller fails, the process ends,
 * Abandon is called or the time runs out. The outcome crosses threads under m_resultLock.
 * m_downloadTarget starts as a folder and names a file once DoReadMetadata has succeeded.
 */
#include "steps/InstallSCThread.h"

#include "verifier/AppCertVerifier.h"
#include "config/ApplicationConfig.h"
#include "steps/BootstrapStepInstallSC.h"
#include "base/CommonSingleton.h"
#include "files/FileHelpers.h"
#include "log/LogHelper.h"
#include "steps/SidecarExtraction.h"
#include "steps/StepHelpers.h"
#include "connection/ConnectionManager.h"
#include "config/wxXmlFileConfig.h"

#include <wx/cmdline.h>
#include <wx/filefn.h>
#include <wx/uri.h>
#include <wx/utils.h>

#include <atomic>

namespace {

const char* const kModule = BootstrapStepInstallSC::kLogModule;
const char* const kGroup = "/packages/velmo_sc/";

// An installer program may ask the user questions; the wait still has an end.
constexpr unsigned long kInstallerTimeoutMs = 30UL * 60UL * 1000UL;
// Atomic because one thread may set it while the worker reads it. The default is 30 * 60 * 1000 =
// 1800000 ms.
std::atomic<unsigned long> g_installerTimeoutMs(kInstallerTimeoutMs);

void LogError(const wxFormatString& format, const wxString& value = wxString())
{
    LogFuncSimple().LogSimple(kModule, wxLOG_Error, format, value);
}

// Removes the file when the scope ends, whatever the outcome.
class RemoveFileOnExit
{
public:
    explicit RemoveFileOnExit(const wxString& path) : m_path(path) {}
    ~RemoveFileOnExit()
    {
        if (wxFileExists(m_path))
            wxRemoveFile(m_path);
    }

private:
    wxString m_path;
};

} // namespace

// The semaphore starts at 0, so the first wait blocks until a Post, and its maximum of 1 keeps
// further posts from piling up. The strategy set here stays in force when the configuration names
// neither known one.
InstallSCThread::InstallSCThread(BootstrapStepInstallSC* owner)
    : m_owner(owner), m_semaphore(0, 1), m_installerCode(0), m_installerSuccess(false),
      m_notifier(new ProcessNotifier(this)), m_lastPhase(0), m_strategy(APPENDTOSERVERNAME),
      m_isInstallerProgram(false)
{
}

InstallSCThread::~InstallSCThread()
{
    ReleaseWatcher();
}

// A watcher whose process still runs is let go instead of deleted, because wxWidgets calls it when
// the process ends. After release the reset has nothing to do; a finished watcher is deleted by
// it.
void InstallSCThread::ReleaseWatcher()
{
    if (m_watcher && m_watcher->IsRunning())
        m_watcher.release()->DetachFromOwner();
    m_watcher.reset();
}

void InstallSCThread::SetInstallerTimeoutForTesting(unsigned long milliseconds)
{
    // Zero restores the default of 30 minutes.
    g_installerTimeoutMs = milliseconds ? milliseconds : kInstallerTimeoutMs;
}

bool InstallSCThread::StartInstallSidecar(const wxFileName& downloadFolder, const wxString& url,
                                          const wxFileName& installFolder)
{
    if (!downloadFolder.IsOk() || url.empty())
    {
        LogFuncSimple().LogSimple(kModule, wxLOG_Error,
                                  "InstallSCThread::StartInstallSidecar one of arguments contains empty string.");
        return false;
    }
    // The members are filled before Start, so the worker finds them complete. The install folder
    // is not checked here; DoExtractPackage fails if it is empty.
    m_downloadTarget = downloadFolder;
    m_metadataUrl = url;
    m_installFolder = installFolder;
    return Start();
}

void InstallSCThread::PostResponse(int phase, bool ok)
{
    // CallAfter only queues the call: the step handles the response later in its own event loop,
    // not on this thread.
    m_owner->CallAfter(&BootstrapStepInstallSC::OnThreadResponse, InstallScThreadResponse(phase, ok));
    // Phases numbered above SC_PHASE_INSTALLED are sent but not remembered, so m_lastPhase keeps
    // showing how far the main sequence got.
    if (phase <= SC_PHASE_INSTALLED)
        m_lastPhase = phase;
}

wxThread::ExitCode InstallSCThread::Entry()
{
    // The second function reports the failure of the phase that was under way, so that the step is
    // not left waiting. It relies on the phase constants being numbered in the order of the run.
    Guarded(kModule, [this] { DoInstall(); },
            [this] {
                int failed = SC_PHASE_INSTALLED;
                // The final answer has already been posted, and a second one would contradict it.
                if (m_lastPhase >= SC_PHASE_INSTALLED)
                    return;
                // If the metadata phase was never posted, that phase failed. After it, a package
                // still to be downloaded fails as SC_PHASE_DOWNLOADED, while an installer program,
                // which has no download phases, fails as SC_PHASE_INSTALLED.
                if (m_lastPhase < SC_PHASE_METADATA)
                    failed = SC_PHASE_METADATA;
                else if (m_lastPhase < SC_PHASE_DOWNLOADED && !m_isInstallerProgram)
                    failed = SC_PHASE_DOWNLOADED;
                PostResponse(failed, false);
            });
    return 0;
}

void InstallSCThread::DoInstall()
{
    LogFuncTracer tracer(kModule, wxLOG_Trace, __FILE__, "InstallSCThread::Entry", __LINE__);
    tracer.Log(wxLOG_Info, "Started Install SC thread");
    PostResponse(SC_PHASE_STARTED, true);

    if (!DoReadMetadata())
    {
        PostResponse(SC_PHASE_METADATA, false);
        return;
    }
    PostResponse(SC_PHASE_METADATA, true);

    // An installer program was already fetched in place of the metadata, so there is nothing more
    // to download and no MD5 comparison; its signature is checked before it is run.
    if (!m_isInstallerProgram)
    {
        PostResponse(SC_PHASE_DOWNLOAD_STARTED, true);
        if (!DoDownloadPackage())
        {
            PostResponse(SC_PHASE_DOWNLOADED, false);
            return;
        }
        PostResponse(SC_PHASE_DOWNLOADED, true);
    }

    PostResponse(SC_PHASE_INSTALL_STARTED, true);
    PostResponse(SC_PHASE_INSTALLED, DoInstallPackage());
}

// wxWidgets calls this on the worker thread after Entry has returned, so the exit response is
// queued behind all the others.
void InstallSCThread::OnExit()
{
    Guarded(kModule, [this] { PostResponse(SC_PHASE_EXITED, true); }, [] {});
}

// Leaves m_packageUrl, m_downloadTarget and m_expectedMd5 ready for DoDownloadPackage, or sets
// m_isInstallerProgram when the address itself names an "exe" file.
bool InstallSCThread::DoReadMetadata()
{
    wxURI uri;
    if (!uri.Create(m_metadataUrl))
    {
        LogError("Invalid Sidecar XML url: %s", m_metadataUrl);
        return false;
    }
    if (!uri.HasPath())
    {
        LogError("Sidecar XML url doesn't contain path part: %s", m_metadataUrl);
        return false;
    }
    const wxString metadataName = step_helpers::UrlFileName(m_metadataUrl);
    if (metadataName.empty())
    {
        LogError("Invalid Sidecar XML url: %s", m_metadataUrl);
        return false;
    }
    const wxFileName metadataFile(m_downloadTarget.GetPath(), metadataName);
    ConnectionManager* connection = CommonSingleton<ConnectionManager>::Instance();
    if (connection->DownloadFileSync(m_metadataUrl, metadataFile.GetFullPath()) != CM_OK)
    {
        LogError("Cannot download Sidecar XML metadata");
        return false;
    }

    if (metadataFile.GetExt().Lower() == "exe")
    {
        m_isInstallerProgram = true;
        m_downloadTarget = metadataFile;
        return true;
    }

    // Placed after the "exe" return, so a downloaded program is kept while a metadata file is
    // deleted on every return below. Being declared before the config object, it is destroyed
    // after it, when the file is no longer in use.
    RemoveFileOnExit removeMetadata(metadataFile.GetFullPath());
    wxXmlFileConfig metadata(wxString(), wxString(), metadataFile.GetFullPath(), wxString(),
                             wxCONFIG_USE_LOCAL_FILE | wxCONFIG_USE_GLOBAL_FILE);
    if (!metadata.IsOk())
    {
        LogError("Sidecar XML metadata is not valid");
        return false;
    }

    const wxString strategy = ApplicationConfig::GetValue(kGroup, "sc_package_build_url_strategy");
    if (strategy == "APPENDTOSERVERNAME")
        m_strategy = APPENDTOSERVERNAME;
    else if (strategy == "CREATENEWURL")
        m_strategy = CREATENEWURL;

    // APPENDTOSERVERNAME keeps scheme, user, server and port of the metadata address but drops its
    // path. A location of "pkg/sc.zip" is then added after the single "/", so it should not begin
    // with one itself. CREATENEWURL takes the location as the whole address.
    m_packageUrl.clear();
    if (m_strategy == APPENDTOSERVERNAME)
    {
        if (uri.HasScheme())
            m_packageUrl << uri.GetScheme() << ":";
        if (uri.HasServer())
        {
            m_packageUrl << "//";
            if (uri.HasUserInfo())
                m_packageUrl << uri.GetUserInfo() << "@";
            m_packageUrl << uri.GetServer();
            if (uri.HasPort())
                m_packageUrl << ":" << uri.GetPort();
        }
        m_packageUrl << "/";
    }

    const wxString urlEntry = ApplicationConfig::GetValue(kGroup, "sc_package_xml_tag_name_download_url");
    if (urlEntry.empty())
    {
        LogError("Cannot find '%s' in config or its empty", "sc_package_xml_tag_name_download_url");
        return false;
    }
    if (!metadata.HasEntry(urlEntry))
    {
        LogError("Cannot find '%s' entry in Sidecar XML", urlEntry);
        return false;
    }
    const wxString location = metadata.Read(urlEntry, wxString());
    if (m_strategy == CREATENEWURL)
        m_packageUrl = location;
    else
        m_packageUrl << location;
    const wxString packageName = step_helpers::UrlFileName(location);

    wxURI packageUri;
    if (packageName.empty() || !packageUri.Create(m_packageUrl))
    {
        LogError("Invalid url for Sidecar download package: %s", m_packageUrl);
        return false;
    }
    // GetPath still gives the download folder here; from now on the member names the package file.
    m_downloadTarget = wxFileName(m_downloadTarget.GetPath(), packageName);

    const wxString md5Entry = ApplicationConfig::GetValue(kGroup, "sc_package_xml_tag_name_md5");
    // Without a configured tag m_expectedMd5 stays empty and this method succeeds, but
    // DoDownloadPackage will then refuse the package.
    if (md5Entry.empty())
        return true;
    if (!metadata.HasEntry(md5Entry))
    {
        LogError("Cannot find '%s' entry in Sidecar XML", md5Entry);
        return false;
    }
    m_expectedMd5 = metadata.Read(md5Entry, wxString());
    return true;
}

bool InstallSCThread::DoDownloadPackage()
{
    LogFuncSimple log;
    const wxString target = m_downloadTarget.GetFullPath();
    log.LogSimple(kModule, wxLOG_Info, "Downloading Sidecar installation package to: %s", target);
    ConnectionManager* connection = CommonSingleton<ConnectionManager>::Instance();
    if (connection->DownloadFileSync(m_packageUrl, target) != CM_OK)
    {
        LogError("Cannot download Sidecar installation package");
        return false;
    }

    // A package that cannot be checked is not installed.
    if (m_expectedMd5.empty())
    {
        LogError("Sidecar package has no MD5 hash in its metadata; it is not installed");
        wxRemoveFile(target);
        return false;
    }
    log.LogSimple(kModule, wxLOG_Info, "Calculating MD5 hash for the downloaded SC package");
    // The comparison is exact and case-sensitive, so the metadata must write the hash in the same
    // letter case as GetFileMd5 returns it.
    const wxString calculated = GetFileMd5(target);
    if (!calculated.empty() && calculated == m_expectedMd5)
        return true;
    LogError("Download corrupted!! MD5 mismatch with original and calculated");
    log.LogSimple(kModule, wxLOG_Error, "original MD5=%s calculated from downloaded=%s", m_expectedMd5, calculated);
    // Deletes the mismatching file so that no later step can pick it up.
    wxRemoveFile(target);
    return false;
}

bool InstallSCThread::DoInstallPackage()
{
    const wxString target = m_downloadTarget.GetFullPath();
    bool result = false;
    // The extension alone chooses the way. Because of the &&, a program whose signature check
    // fails is never started.
    if (m_downloadTarget.GetExt().Lower() == "exe")
        result = IsTrustedInstaller() && DoRunInstaller();
    else
        result = DoExtractPackage();
    // The package is removed after success and failure alike, and only after the extraction or the
    // wait for the program is over.
    if (wxFileExists(target))
        wxRemoveFile(target);
    return result;
}

bool InstallSCThread::DoExtractPackage()
{
    const wxString folder = m_installFolder.GetPath();
    // An empty folder fails before the archive is touched, so nothing is extracted to an unnamed
    // place.
    if (folder.empty() || !ExtractSidecarArchive(m_downloadTarget.GetFullPath(), folder))
    {
        LogError("Cannot extract archive file");
        return false;
    }
    return true;
}

bool InstallSCThread::IsTrustedInstaller()
{
    AppCertVerifier verifier;
    const int result = verifier.Verify(m_downloadTarget.GetFullPath());
    if (result == CERT_OK)
        return true;
    LogFuncSimple().LogSimple(kModule, wxLOG_Error,
                              "Sidecar installer program is not run, its signature is not valid (%d): %s %s", result,
                              m_downloadTarget.GetFullPath(), verifier.GetLastError());
    return false;
}

bool InstallSCThread::DoRunInstaller()
{
    // Must come before the response is posted: LaunchInstaller can answer at once, and a later
    // reset would wipe out its result.
    SetInstallerResult(wxString(), 0, true);
    PostResponse(SC_PHASE_RUN_INSTALLER, true);
    const wxSemaError wait = m_semaphore.WaitTimeout(g_installerTimeoutMs);
    if (wait != wxSEMA_NO_ERROR)
        LogError("Sidecar installer program did not end in time");
    wxCriticalSectionLocker lock(m_resultLock);
    // All three must hold. A program that ends in time with exit code 3 wakes the worker, but
    // stores code 3 and no success, so the installation fails.
    return wait == wxSEMA_NO_ERROR && m_installerCode == 0 && m_installerSuccess;
}

void InstallSCThread::SetInstallerResult(const wxString& text, int code, bool success)
{
    wxCriticalSectionLocker lock(m_resultLock);
    m_installerText = text;
    m_installerCode = code;
    m_installerSuccess = success;
}

// Has to run on the main thread, as wxExecute requires. If the process starts,
// OnInstallerTerminated wakes the worker later; if not, the Post here does, or the worker would
// wait for the full timeout.
void InstallSCThread::LaunchInstaller()
{
    if (DoStartInstallerProcess())
        return;
    SetInstallerResult("the installer program did not start", -1, false);
    m_semaphore.Post();
}

// Wakes a waiting worker with a failure. The result is stored before the Post, so the worker
// cannot read an older one.
void InstallSCThread::Abandon()
{
    SetInstallerResult("the installation was abandoned", -1, false);
    m_semaphore.Post();
}

bool InstallSCThread::DoStartInstallerProcess()
{
    // An argument vector, never a command line: the arguments come from the
    // configuration and are split as a command line would be, without a shell.
    wxArrayString argv;
    argv.Add(m_downloadTarget.GetFullPath());
    // This joined text is meant for the watcher and the log only; the process is started from
    // argv.
    wxString command = m_downloadTarget.GetFullPath();
    const wxString args = ApplicationConfig::GetValue(kGroup, "sc_package_install_args");
    if (!args.empty())
    {
        if (!args.StartsWith(" "))
            command << " ";
        command << args;
        // Quotes group words as in a Unix shell: /S "--dir=My Folder" gives the two arguments /S
        // and --dir=My Folder.
        const wxArrayString split = wxCmdLineParser::ConvertStringToArgs(args, wxCMD_LINE_SPLIT_UNIX);
        for (const wxString& arg : split)
            argv.Add(arg);
    }

    ReleaseWatcher();
    m_watcher.reset(new ProcessWatcher(m_notifier.get(), command));

    // The pointers refer to the strings inside argv, which must stay alive and unchanged until
    // wxExecute returns. The closing null marks the end of the list.
    wxVector<const wchar_t*> pointers;
    for (const wxString& arg : argv)
        pointers.push_back(arg.wc_str());
    pointers.push_back(nullptr);
    const long pid = wxExecute(&pointers[0], wxEXEC_ASYNC | wxEXEC_HIDE_CONSOLE | wxEXEC_NODISABLE, m_watcher.get());
    // An asynchronous wxExecute returns the process id, or 0 when the start failed.
    if (pid > 0)
    {
        LogFuncSimple().LogSimple(kModule, wxLOG_Info, "Process started succesfully [id=%ld]", pid);
        return true;
    }
    LogError("Couldn't start async process: %s", command);
    m_watcher.reset();
    return false;
}

void InstallSCThread::ProcessNotifier::OnProcessTerminate(ProcessWatcher* watcher)
{
    m_thread->OnInstallerTerminated(watcher->GetExitStatus());
}

// Only exit status 0 counts as success. As in Abandon, the result is stored before the semaphore
// wakes the worker.
void InstallSCThread::OnInstallerTerminated(int status)
{
    SetInstallerResult(wxString(), status, status == 0);
    m_semaphore.Post();
}
