#pragma once

#include "steps/BootstrapStepValidateInstall.h"
#include "steps/StepThread.h"

#include <wx/arrstr.h>
#include <wx/string.h>

// Checks the code signature of every bundle below the installed application's folder
// and reports to its step on the main thread; it never touches a window.
class InstallValidatorThread : public StepThread
{
public:
    InstallValidatorThread(BootstrapStepValidateInstall* owner, int platform);

    // Stores the folder, creates and runs the thread.
    bool StartValidation(const wxString& folder);

    // Bundles (macOS) or programs and libraries (Windows) below the folder, in
    // traversal order: a folder comes before its contents.
    static wxArrayString FindBundles(const wxString& folder, int platform);

protected:
    ExitCode Entry() override;

private:
    void DoValidate();
    void PostResponse(const BootstrapStepValidateInstall::ValidatorResponse& response);

    BootstrapStepValidateInstall* m_owner;
    wxString m_folder;
    int m_platform;
    // The step has its last report: a failure after it is only logged.
    bool m_finished;
};
