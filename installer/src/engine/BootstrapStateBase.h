#pragma once

#include "engine/StateTypes.h"

#include <wx/event.h>

class BootstrapContext;

// A step of the chain. ExecuteStep starts the work and returns at once; every path of
// the step ends in exactly one ReturnStatus.
class BootstrapStateBase : public wxEvtHandler
{
public:
    virtual int GetStateType() const = 0;
    virtual void ExecuteStep(BootstrapContext* context) = 0;
    virtual void Unexecute(BootstrapContext* context);
    // A step of an interrupted run, rebuilt when the run resumes after it: takes what
    // its undo needs from the restored properties. The base has nothing to take.
    virtual void RestoreForUndo(BootstrapContext* context);

    // Queues the report to the engine; steps pass STATE_NONE as next state with every
    // status but STATUS_OK.
    void ReturnStatus(BootstrapContext* context, int fromState, int nextState, int status);
};
