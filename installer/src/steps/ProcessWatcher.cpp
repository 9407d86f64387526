/*
 * Keeps the end and exit status of a process for its owner, or cleans up after itself once the
 * owner has let go.
 */
#include "steps/ProcessWatcher.h"

ProcessWatcher::ProcessWatcher(ProcessWatcherObserver* observer, const wxString& command)
    : wxProcess(static_cast<wxEvtHandler*>(nullptr)), m_observer(observer), m_command(command), m_exitStatus(0),
      m_ended(false), m_detached(false)
{
}

bool ProcessWatcher::IsRunning() const
{
    const long pid = GetPid();
    // The system can give an ended process's id to another one, so m_ended overrules the id
    // lookup.
    return pid > 0 && !m_ended && wxProcess::Exists(static_cast<int>(pid));
}

void ProcessWatcher::DetachFromOwner()
{
    m_observer = nullptr;
    m_detached = true;
    Detach();
}

void ProcessWatcher::OnTerminate(int, int status)
{
    if (m_detached)
    {
        // No member may be touched after this.
        delete this;
        return;
    }
    // Otherwise the owner deletes this object, not the toolkit.
    m_ended = true;
    // Stored before the observer is told, so that it can read the status.
    m_exitStatus = status;
    if (m_observer)
        m_observer->OnProcessTerminate(this);
}
