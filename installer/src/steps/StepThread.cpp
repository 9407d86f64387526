/*
 * Starts worker threads, logs exceptions that escape them and joins them before deletion.
 */
#include "steps/StepThread.h"

#include "log/LogHelper.h"

#include <exception>

bool StepThread::Start()
{
    m_started = Create() == wxTHREAD_NO_ERROR && Run() == wxTHREAD_NO_ERROR;
    return m_started;
}

void StepThread::LogEscaped(const char* module) noexcept
{
    try
    {
        wxString what = "unknown exception";
        try
        {
            // Rethrows the exception being handled to learn its type, so this function may only be
            // called from inside a catch block.
            throw;
        }
        catch (const std::exception& error)
        {
            what = wxString::FromUTF8(error.what());
        }
        catch (...)
        {
        }
        LogFuncSimple().LogSimple(module, wxLOG_Error, "Worker thread failed: %s", what);
    }
    catch (...)
    {
        // The log itself failed; the owner still hears of the failure.
    }
}

void StepThreadJoiner::operator()(StepThread* thread) const
{
    if (thread->Started())
    {
        // Must precede Wait: a worker waiting for the main thread would otherwise block the join
        // forever.
        thread->Abandon();
        thread->Wait();
    }
    delete thread;
}
