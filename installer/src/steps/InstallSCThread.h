#pragma once

#include "steps/ProcessWatcher.h"
#include "steps/StepThread.h"

#include <wx/filename.h>
#include <wx/string.h>
#include <wx/thread.h>

#include <memory>

class BootstrapStepInstallSC;

enum InstallScPhase
{
    SC_PHASE_STARTED = 1,
    SC_PHASE_METADATA = 2,
    SC_PHASE_DOWNLOAD_STARTED = 3,
    SC_PHASE_DOWNLOADED = 4,
    SC_PHASE_INSTALL_STARTED = 5,
    SC_PHASE_INSTALLED = 6,
    SC_PHASE_RUN_INSTALLER = 7,
    SC_PHASE_EXITED = 8
};

// One phase report of the Sidecar thread, passed by value to the main thread.
struct InstallScThreadResponse
{
    InstallScThreadResponse(int aPhase = 0, bool aOk = false) : phase(aPhase), ok(aOk) {}
    int phase;
    bool ok;
};

// Downloads the Sidecar metadata and package, checks the package and installs it.
// Reports every phase to its step with CallAfter and never touches a window; an
// installer program is started by the main thread while this thread waits.
class InstallSCThread : public StepThread
{
public:
    enum UrlStrategy
    {
        APPENDTOSERVERNAME = 0,
        CREATENEWURL = 1
    };

    explicit InstallSCThread(BootstrapStepInstallSC* owner);
    ~InstallSCThread() override;

    bool StartInstallSidecar(const wxFileName& downloadFolder, const wxString& url,
                             const wxFileName& installFolder);

    // Main thread, on the installer-program request.
    void LaunchInstaller();
    // Main thread: ends a wait for the installer program (as failed) so that the
    // thread can be joined when its step goes away.
    void Abandon() override;

    // How long the thread waits for an installer program to end.
    static void SetInstallerTimeoutForTesting(unsigned long milliseconds);

protected:
    ExitCode Entry() override;
    void OnExit() override;

    // The phases, one report each; a failure that escapes them fails the phase under way.
    void DoInstall();

    bool DoReadMetadata();
    bool DoDownloadPackage();
    bool DoInstallPackage();
    bool DoExtractPackage();
    bool DoRunInstaller();

    // For a thread that runs only part of the work.
    void SetDownloadTarget(const wxFileName& target) { m_downloadTarget = target; }
    void PostResponse(int phase, bool ok);

private:
    class ProcessNotifier : public ProcessWatcherObserver
    {
    public:
        explicit ProcessNotifier(InstallSCThread* thread) : m_thread(thread) {}
        void OnProcessTerminate(ProcessWatcher* watcher) override;

    private:
        InstallSCThread* m_thread;
    };

    bool DoStartInstallerProcess();
    void ReleaseWatcher();
    void OnInstallerTerminated(int status);
    void SetInstallerResult(const wxString& text, int code, bool success);
    bool IsTrustedInstaller();

    BootstrapStepInstallSC* m_owner;
    wxFileName m_downloadTarget;
    wxString m_metadataUrl;
    wxString m_packageUrl;
    wxString m_expectedMd5;
    wxSemaphore m_semaphore;
    wxCriticalSection m_resultLock;
    wxString m_installerText;
    int m_installerCode;
    bool m_installerSuccess;
    std::unique_ptr<ProcessNotifier> m_notifier;
    // Owned until its process outlives it; then detached, and it deletes itself.
    std::unique_ptr<ProcessWatcher> m_watcher;
    // The last phase reported as it began or ended well.
    int m_lastPhase;
    wxFileName m_installFolder;
    int m_strategy;
    bool m_isInstallerProgram;
};
