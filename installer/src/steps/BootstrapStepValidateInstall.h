#pragma once

#include "engine/BootstrapStateBase.h"
#include "steps/ThreadStepWorker.h"

#include <wx/string.h>
#include <wx/timer.h>

#include <map>

class InstallValidatorThread;

// State 5: checks the code signatures of the installed bundles on a worker thread and
// asks the user whether to go on when one cannot be trusted.
class BootstrapStepValidateInstall : public BootstrapStateBase
{
public:
    // The module name of the step's log lines and its worker's.
    static constexpr const char* kLogModule = "StepValidateInstall";

    enum
    {
        VALIDATION_STARTED = 0,
        VALIDATION_FINISHED = 1,
        VALIDATION_NO_FILES = 2
    };

    // What the worker tells the step; passed by value to the main thread.
    struct ValidatorResponse
    {
        ValidatorResponse(int aKind = VALIDATION_STARTED, int aResult = 0, const wxString& aMessage = wxString())
            : kind(aKind), result(aResult), message(aMessage)
        {
        }
        int kind;
        int result;
        wxString message;
    };

    BootstrapStepValidateInstall();
    ~BootstrapStepValidateInstall() override;

    int GetStateType() const override;
    void ExecuteStep(BootstrapContext* context) override;

    void OnValidatorResponse(ValidatorResponse response);
    // Called by the worker; the main thread reads the results only after joining it.
    void AddVerifyResult(const wxString& path, int result);

private:
    void OnTimer(wxTimerEvent& event);
    void DoHandleValidationFinished(const ValidatorResponse& response);
    void StopTimer();

    wxTimer m_timer;
    std::map<wxString, int> m_results;
    BootstrapContext* m_context;
    ThreadStepWorker<InstallValidatorThread> m_worker;
    bool m_timerBound;
};
