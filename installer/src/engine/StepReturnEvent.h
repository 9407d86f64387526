#pragma once

#include <wx/event.h>

enum
{
    STEP_RETURN_EVENT_ID = 3435
};

// A step's single report to the engine; always queued, never processed in the
// step's own call stack.
class StepReturnEvent : public wxCommandEvent
{
public:
    StepReturnEvent(wxEventType type, int id);

    void SetFromState(int state) { m_fromState = state; }
    void SetStatus(int status) { m_status = status; }
    void SetNextState(int state) { m_nextState = state; }

    int GetFromState() const { return m_fromState; }
    int GetStatus() const { return m_status; }
    int GetNextState() const { return m_nextState; }

    wxEvent* Clone() const override;

private:
    int m_fromState = 0;
    int m_status = -1;
    int m_nextState = 0;
};

wxDECLARE_EVENT(EVT_STEP_RETURN, StepReturnEvent);
