#pragma once

#include <wx/event.h>

class BootstrapContext;

// Fixed (not allocated at run time) so that the application's static event table can
// name it.
const wxEventType EVT_BOOTSTRAP = 3434;

// The engine's one outcome report to the application.
class BootstrapEvent : public wxEvent
{
public:
    enum RunStatus
    {
        INITIALIZING = 0,
        RESTART = 1,
        CANCELLED = 2,
        STEP_EXECUTION_ERROR = 3,
        RUNNING = 4,
        DONE = 5
    };

    BootstrapEvent(BootstrapContext* context, int runStatus);

    BootstrapContext* GetContext() const { return m_context; }
    bool GetErrorFlag() const { return m_error; }
    void SetErrorFlag(bool error) { m_error = error; }
    int GetRunStatus() const { return m_runStatus; }

    wxEvent* Clone() const override;

private:
    BootstrapContext* m_context;
    bool m_error = false;
    int m_runStatus;
};

typedef void (wxEvtHandler::*BootstrapEventFunction)(BootstrapEvent&);
#define BootstrapEventHandler(func) wxEVENT_HANDLER_CAST(BootstrapEventFunction, func)
#define EVT_BOOTSTRAP_EVENT(func)                                                              \
    wx__DECLARE_EVT2(EVT_BOOTSTRAP, -1, -1, BootstrapEventHandler(func))
