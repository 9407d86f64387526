#pragma once

#include <wx/process.h>
#include <wx/string.h>

class ProcessWatcher;

// Told on the main thread when a watched process has ended.
class ProcessWatcherObserver
{
public:
    virtual ~ProcessWatcherObserver() {}
    virtual void OnProcessTerminate(ProcessWatcher* watcher) = 0;
};

// An asynchronously started process whose end is reported to an observer. Its owner
// deletes it (the toolkit does so only for a detached watcher).
class ProcessWatcher : public wxProcess
{
public:
    ProcessWatcher(ProcessWatcherObserver* observer, const wxString& command);

    int GetExitStatus() const { return m_exitStatus; }
    const wxString& GetCommand() const { return m_command; }
    // True while a process with the watcher's id exists.
    bool IsRunning() const;

    // For an owner that goes away while the process still runs: the observer is no
    // longer told, and the watcher deletes itself when the process ends.
    void DetachFromOwner();

    void OnTerminate(int pid, int status) override;

private:
    ProcessWatcherObserver* m_observer;
    wxString m_command;
    int m_exitStatus;
    bool m_ended;
    bool m_detached;
};
