#pragma once

#include "engine/BootstrapStateBase.h"
#include "steps/InstallSCThread.h"
#include "steps/ThreadStepWorker.h"

#include <wx/arrstr.h>
#include <wx/filename.h>
#include <wx/string.h>

// State 6: installs the updater component (the Sidecar) on a worker thread unless a
// copy is already there, then hands on to the finalisation.
class BootstrapStepInstallSC : public BootstrapStateBase
{
public:
    // The module name of the step's log lines and its worker's.
    static constexpr const char* kLogModule = "StepInstallSidecar";

    BootstrapStepInstallSC();
    ~BootstrapStepInstallSC() override;

    int GetStateType() const override;
    void ExecuteStep(BootstrapContext* context) override;
    void Unexecute(BootstrapContext* context) override;
    void RestoreForUndo(BootstrapContext* context) override;

    // Main thread, through CallAfter from the worker.
    void OnThreadResponse(InstallScThreadResponse response);

protected:
    // Takes a thread that the caller starts as the step's worker (a thread that does
    // only part of the work).
    void AttachThread(BootstrapContext* context, InstallSCThread* thread)
    {
        m_context = context;
        m_worker.Adopt(thread);
    }

private:
    void DoHandleInstallationFinished(bool success, const wxString& errorText);
    void PrepareInstallFolder(BootstrapContext* context);
    bool CreatedInstallFolder() const;
    // Notes what the extraction added to a folder that was there before, and keeps the
    // undo record with the run state.
    void RememberForUndo();

    wxFileName m_installFolder;
    wxArrayString m_createdLevels;
    // In a folder that was there before: its entries then, and those the step added.
    wxArrayString m_entriesBefore;
    wxArrayString m_createdEntries;
    wxString m_errorText;
    BootstrapContext* m_context;
    bool m_success;
    // Last: the thread, which calls back into the step, is joined before the rest goes.
    ThreadStepWorker<InstallSCThread> m_worker;
};
