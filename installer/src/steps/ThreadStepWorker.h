#pragma once

#include "dialogs/QenProgressDialog.h"
#include "dialogs/WindowHolder.h"
#include "engine/BootstrapStateBase.h"
#include "log/LogHelper.h"
#include "messages/LocMessages.h"
#include "steps/StepThread.h"

#include <wx/string.h>

// The life of a step whose work runs on one worker thread behind a progress dialog
// without a Cancel button: start the thread, show the dialog and pulse it while the
// thread reports, then close the dialog and join the thread. Whatever is left when the
// step goes is released by the holders: the thread is abandoned and joined first.
template <class Thread>
class ThreadStepWorker
{
public:
    // Runs the thread through start (its own start routine). When that fails the thread
    // goes, the failure is logged and the step reports an error from its state.
    template <class StartFn>
    bool Launch(BootstrapStateBase& step, BootstrapContext* context, LogFuncTracer& tracer, const char* startFailure,
                Thread* thread, StartFn start, const wxString& progressMessage)
    {
        m_thread.reset(thread);
        if (!start(*thread))
        {
            tracer.Log(wxLOG_Error, startFailure);
            m_thread.reset();
            step.ReturnStatus(context, step.GetStateType(), STATE_NONE, STATUS_ERROR);
            return false;
        }
        m_progress.reset(new QenProgressDialog(MsgAppTitle(), progressMessage, 100, nullptr,
                                               PROGRESS_SMOOTH | PROGRESS_NO_WAIT_AT_END |
                                                   PROGRESS_NO_CANCEL_BUTTON));
        m_progress->SetBannerText(MsgInstallationHeader());
        m_progress->Show(true);
        return true;
    }

    // Takes a thread that its owner starts itself.
    void Adopt(Thread* thread) { m_thread.reset(thread); }

    Thread* Worker() const { return m_thread.get(); }

    void Pulse()
    {
        if (m_progress)
            m_progress->Pulse(wxString());
    }

    void CloseProgress() { m_progress.reset(); }

    // Waits for the thread's end; the thread has reported everything by then.
    void Join() { m_thread.reset(); }

private:
    WindowHolder<QenProgressDialog> m_progress;
    JoinedThread<Thread> m_thread;
};
