#pragma once

#include <wx/thread.h>

#include <memory>

// A joinable worker of a step. Start records whether the thread really runs, so that
// its holder joins exactly the threads that need it.
class StepThread : public wxThread
{
public:
    StepThread() : wxThread(wxTHREAD_JOINABLE), m_started(false) {}

    // Creates and runs the thread.
    bool Start();
    bool Started() const { return m_started; }

    // Main thread, before the join: ends any wait of the thread on the main thread.
    virtual void Abandon() {}

protected:
    // Runs the work so that no exception leaves the thread: an escaping one is logged
    // under the module and handed to onFailure, which reports it to the owner.
    template <class Work, class Failure>
    static void Guarded(const char* module, Work&& work, Failure&& onFailure)
    {
        try
        {
            work();
        }
        catch (...)
        {
            LogEscaped(module);
            try
            {
                onFailure();
            }
            catch (...)
            {
                // Nothing is left to tell the owner with.
            }
        }
    }

private:
    static void LogEscaped(const char* module) noexcept;

    bool m_started;
};

// Joins a started thread before deleting it.
struct StepThreadJoiner
{
    void operator()(StepThread* thread) const;
};

template <class Thread>
using JoinedThread = std::unique_ptr<Thread, StepThreadJoiner>;
