/*
 * Gives steps an undo and a restore that do nothing, and one way to report: ReturnStatus fills a
 * StepReturnEvent and queues it on the context, or does nothing without one.
 */
#include "engine/BootstrapStateBase.h"

#include "engine/BootstrapContext.h"
#include "engine/StepReturnEvent.h"

void BootstrapStateBase::RestoreForUndo(BootstrapContext*)
{
}

void BootstrapStateBase::Unexecute(BootstrapContext*)
{
}

void BootstrapStateBase::ReturnStatus(BootstrapContext* context, int fromState, int nextState,
                                      int status)
{
    if (!context)
        return;
    StepReturnEvent* event = new StepReturnEvent(EVT_STEP_RETURN, STEP_RETURN_EVENT_ID);
    event->SetFromState(fromState);
    event->SetStatus(status);
    event->SetNextState(nextState);
    context->QueueEvent(event);
}
