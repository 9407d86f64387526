/*
 * Builds the engine's outcome event; a clone shares the context pointer with its original.
 */
#include "engine/BootstrapEvent.h"

BootstrapEvent::BootstrapEvent(BootstrapContext* context, int runStatus)
    : wxEvent(-1, EVT_BOOTSTRAP), m_context(context), m_runStatus(runStatus)
{
}

wxEvent* BootstrapEvent::Clone() const
{
    return new BootstrapEvent(*this);
}
