/*
 * Finds the signable items below a folder, verifies them one after another on the worker thread
 * and reports through calls queued to the step. StartValidation stores the folder and launches the
 * thread, whose Entry runs DoValidate under Guarded. A run posts a start report and then one
 * closing report, either no files or finished. Once running, only the worker touches m_finished,
 * so the flag needs no lock.
 */
#include "steps/InstallValidatorThread.h"

#include "verifier/AppCertVerifier.h"
#include "steps/BootstrapStepValidateInstall.h"
#include "steps/DirTraverserFilesFolders.h"
#include "log/LogHelper.h"
#include "engine/StateTypes.h"

#include <wx/dir.h>
#include <wx/filefn.h>
#include <wx/filename.h>

namespace {
const char* const kModule = BootstrapStepValidateInstall::kLogModule;
}

InstallValidatorThread::InstallValidatorThread(BootstrapStepValidateInstall* owner, int platform)
    : m_owner(owner), m_platform(platform), m_finished(false)
{
}

// The folder is stored before Start because the new thread may read m_folder at once.
bool InstallValidatorThread::StartValidation(const wxString& folder)
{
    m_folder = folder;
    return Start();
}

// A folder that is empty, missing or cannot be opened gives an empty list, as does a platform
// other than the two handled here.
wxArrayString InstallValidatorThread::FindBundles(const wxString& folder, int platform)
{
    wxArrayString result;
    wxDir dir;
    if (folder.empty() || !wxDirExists(folder) || !dir.Open(folder))
        return result;
    // Links are not followed: whatever they reach lies outside the installed folder,
    // and a link back up would never end.
    if (platform == PLATFORM_MAC)
    {
        // A bundle is itself a folder and the toolkit applies a file pattern to files only, so
        // folders are collected first and filtered by name afterwards.
        wxArrayString folders;
        internal::wxDirTraverserFilesFolders traverser(folders, internal::wxDirTraverserFilesFolders::COLLECT_FOLDERS);
        dir.Traverse(traverser, wxEmptyString, wxDIR_DIRS | wxDIR_HIDDEN | wxDIR_NO_FOLLOW);
        for (const wxString& path : folders)
            if (wxMatchWild("*.app", wxFileName(path).GetFullName(), false))
                result.Add(path);
    }
    else if (platform == PLATFORM_WINDOWS)
    {
        // Both passes share one result array; wxDIR_DIRS is what makes them descend into
        // subfolders.
        internal::wxDirTraverserFilesFolders traverser(result, internal::wxDirTraverserFilesFolders::COLLECT_FILES);
        dir.Traverse(traverser, "*.exe", wxDIR_FILES | wxDIR_DIRS | wxDIR_HIDDEN | wxDIR_NO_FOLLOW);
        dir.Traverse(traverser, "*.dll", wxDIR_FILES | wxDIR_DIRS | wxDIR_HIDDEN | wxDIR_NO_FOLLOW);
    }
    return result;
}

void InstallValidatorThread::PostResponse(const BootstrapStepValidateInstall::ValidatorResponse& response)
{
    // Every kind except the start report closes the run. CallAfter only queues the call, so the
    // step handles the report later on the main thread.
    if (response.kind != BootstrapStepValidateInstall::VALIDATION_STARTED)
        m_finished = true;
    m_owner->CallAfter(&BootstrapStepValidateInstall::OnValidatorResponse, response);
}

wxThread::ExitCode InstallValidatorThread::Entry()
{
    // A failed check is one that could not be trusted: the step asks the user.
    Guarded(kModule, [this] { DoValidate(); },
            [this] {
                // An exception before the closing report becomes a finished report with
                // CERT_ERROR, so the step is not left waiting; after it, a second one would be
                // wrong.
                if (!m_finished)
                    PostResponse(BootstrapStepValidateInstall::ValidatorResponse(
                        BootstrapStepValidateInstall::VALIDATION_FINISHED, CERT_ERROR, wxString()));
            });
    return 0;
}

void InstallValidatorThread::DoValidate()
{
    LogFuncTracer tracer(kModule, wxLOG_Trace, __FILE__, "InstallValidatorThread::Entry", __LINE__);
    tracer.Log(wxLOG_Info, "Started Validator thread");

    typedef BootstrapStepValidateInstall::ValidatorResponse Response;
    PostResponse(Response(BootstrapStepValidateInstall::VALIDATION_STARTED, CERT_OK, wxString()));

    const wxArrayString bundles = FindBundles(m_folder, m_platform);
    if (bundles.empty())
    {
        tracer.Log(wxLOG_Debug, "No files found");
        PostResponse(Response(BootstrapStepValidateInstall::VALIDATION_NO_FILES, CERT_ERROR, wxString()));
        return;
    }

    AppCertVerifier verifier;
    int result = CERT_OK;
    for (const wxString& bundle : bundles)
    {
        result = verifier.Verify(bundle);
        // Recorded before the test below, so the item that stops the loop is listed too: if the
        // third of five is unsigned, three results are recorded and two items stay unchecked.
        m_owner->AddVerifyResult(bundle, result);
        if (result == CERT_NOT_SIGNED || result == CERT_ERROR)
        {
            tracer.Log(wxLOG_Debug, "Cannot trust the installed package for the file: %s", bundle);
            tracer.Log(wxLOG_Debug, "Verifier returned error: %s", verifier.GetLastError());
            break;
        }
    }
    tracer.Log(wxLOG_Debug, "Verification finished");
    PostResponse(Response(BootstrapStepValidateInstall::VALIDATION_FINISHED, result, verifier.GetLastError()));
}
