/*
 * Defines the step report's event type and a Clone that keeps all three fields.
 */
#include "engine/StepReturnEvent.h"

wxDEFINE_EVENT(EVT_STEP_RETURN, StepReturnEvent);

StepReturnEvent::StepReturnEvent(wxEventType type, int id) : wxCommandEvent(type, id)
{
}

wxEvent* StepReturnEvent::Clone() const
{
    return new StepReturnEvent(*this);
}
