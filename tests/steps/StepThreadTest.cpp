// The holder of a step's worker joins a started thread (after ending any wait of it
// on the main thread) and only deletes one that never ran; nothing thrown in the work
// leaves the thread, and the owner hears of it.
#include "steps/StepThread.h"

#include <gtest/gtest.h>

#include <wx/thread.h>
#include <wx/utils.h>

#include <atomic>
#include <stdexcept>

namespace {

// What the thread notes; outlives the thread object, which the holder deletes.
struct Notes
{
    std::atomic<bool> abandoned{false};
    std::atomic<bool> ended{false};
    std::atomic<bool> failureReported{false};
};

// Waits for Abandon (bounded) and then a while longer before it notes its end, so a
// holder that does not join lets the test see the end missing.
class WaitingThread : public StepThread
{
public:
    WaitingThread(Notes& notes, bool throwInWork) : m_notes(notes), m_throwInWork(throwInWork), m_release(0, 1) {}

    void Abandon() override { m_release.Post(); }

protected:
    ExitCode Entry() override
    {
        Guarded(
            "StepThreadTest",
            [this] {
                m_notes.abandoned = m_release.WaitTimeout(20000) == wxSEMA_NO_ERROR;
                wxMilliSleep(200);
                if (m_throwInWork)
                    throw std::runtime_error("broken work");
                m_notes.ended = true;
            },
            [this] { m_notes.failureReported = true; });
        return 0;
    }

private:
    Notes& m_notes;
    bool m_throwInWork;
    wxSemaphore m_release;
};

} // namespace

TEST(StepThreadTest, HolderAbandonsAndJoinsAStartedThread)
{
    for (const bool throwInWork : {false, true})
    {
        SCOPED_TRACE(throwInWork ? "work throws" : "work ends");
        Notes notes;
        JoinedThread<WaitingThread> holder(new WaitingThread(notes, throwInWork));
        ASSERT_TRUE(holder->Start());
        holder.reset();
        EXPECT_TRUE(notes.abandoned) << "the wait was not ended before the join";
        EXPECT_EQ(notes.ended, !throwInWork) << "the holder did not join";
        EXPECT_EQ(notes.failureReported, throwInWork);
    }
}

TEST(StepThreadTest, AThreadThatNeverRanIsOnlyDeleted)
{
    Notes notes;
    JoinedThread<WaitingThread> holder(new WaitingThread(notes, false));
    EXPECT_FALSE(holder->Started());
    holder.reset();
    EXPECT_FALSE(notes.abandoned);
    EXPECT_FALSE(notes.ended);
}
