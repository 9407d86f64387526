// The application object's reaction to the engine's outcome event, with the real
// BootstrapApp as the running application and its real main loop.
#include "BootstrapContext.h"
#include "TestEnvironment.h"
#include "WxTestSupport.h"
#include "bootstrap.h"

#include <gtest/gtest.h>


namespace {

class OutcomeApp : public BootstrapApp
{
public:
    bool OnInit() override { return true; }
    void Prepare(int exitCode, bool exitRequested)
    {
        m_exitCode = exitCode;
        m_exitRequested = exitRequested;
    }
    bool ExitRequested() const { return m_exitRequested; }
};

struct RegisterApp
{
    RegisterApp()
    {
        tessel_test::SetAppFactory([]() -> wxApp* { return new OutcomeApp(); });
    }
} s_registerApp;

OutcomeApp& App()
{
    return *static_cast<OutcomeApp*>(wxTheApp);
}

// Queues the event into a running main loop; returns whether the application ended
// the loop itself (a watchdog ends it otherwise).
bool DeliverInMainLoop(int runStatus, bool error)
{
    return tessel_test::RunMainLoopWith([&] {
        BootstrapEvent* event = new BootstrapEvent(nullptr, runStatus);
        event->SetErrorFlag(error);
        wxTheApp->QueueEvent(event);
    });
}

TEST(Outcome, RunStatusSetsOutcomeCodeAndEndsTheLoop)
{
    const int initial = 7; // not an outcome code, to show when it is left alone
    struct Case
    {
        int runStatus;
        bool error;
        bool exitRequested;
        int exitCode;
        bool ends;
    } cases[] = {
        {BootstrapEvent::DONE, false, false, EXIT_DONE, true},
        {BootstrapEvent::DONE, true, false, EXIT_DONE, true},
        {BootstrapEvent::CANCELLED, true, false, EXIT_CANCELLED, true},
        {BootstrapEvent::STEP_EXECUTION_ERROR, true, false, EXIT_STEP_EXECUTION_ERROR, true},
        {BootstrapEvent::RESTART, false, false, EXIT_RESTART, true},
        {BootstrapEvent::INITIALIZING, true, false, initial, true},
        {BootstrapEvent::RUNNING, true, false, initial, true},
        {BootstrapEvent::INITIALIZING, false, false, initial, false},
        {BootstrapEvent::RUNNING, false, false, initial, false},
        {42, true, false, initial, false},
        // After an exit was requested the code stays and the loop is not asked again.
        {BootstrapEvent::DONE, false, true, initial, false},
        {BootstrapEvent::CANCELLED, true, true, initial, false},
        {BootstrapEvent::STEP_EXECUTION_ERROR, true, true, initial, false},
        {BootstrapEvent::RESTART, false, true, initial, false},
        // ... except for the start failure, which ends it whatever was asked before.
        {BootstrapEvent::INITIALIZING, true, true, initial, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "status " << c.runStatus << " error " << c.error
                                        << " exitRequested " << c.exitRequested);
        App().Prepare(initial, c.exitRequested);
        EXPECT_EQ(DeliverInMainLoop(c.runStatus, c.error), c.ends);
        EXPECT_EQ(App().GetExitCode(), c.exitCode);
    }
}

TEST(Outcome, AnalyticsOffSendsNothing)
{
    EXPECT_EQ(App().GetAnalyticsTracker(), nullptr);
    EXPECT_EQ(App().SendInstallResultEvent(false), nullptr);
    EXPECT_EQ(App().SendInstallResultEvent(true), nullptr);
}

} // namespace
