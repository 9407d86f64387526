// The application object's reaction to the engine's outcome event, with the real
// BootstrapApp as the running application and its real main loop.
#include "config/ApplicationConfig.h"
#include "engine/BootstrapContext.h"
#include "TestEnvironment.h"
#include "WxTestSupport.h"
#include "app/bootstrap.h"

#include <gtest/gtest.h>


#include <filesystem>
#include <functional>
#include <memory>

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
    // The application owns the engine, as in the bundle.
    BootstrapContext* Adopt(BootstrapContext* context)
    {
        m_context.reset(context);
        return context;
    }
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
bool DeliverInMainLoop(int runStatus, bool error, const std::function<void()>& before = nullptr)
{
    return tessel_test::RunMainLoopWith([&] {
        if (before)
            before();
        if (runStatus < 0)
            return; // the engine posts its own event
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

// The saved state of a restart stays for the next start, unless the restart could
// not even begin: then the file would stop every later start the same way.
class OutcomeStateTest : public tessel_test::TesselTest
{
protected:
    void SetUp() override
    {
        TesselTest::SetUp();
        ApplicationConfig::SetVendorName("Velmo");
        ApplicationConfig::SetAppName("tessel-outcome-test");
        m_file = Env().DataHome() + "/Velmo/tessel-outcome-test/bootstrap.xml";
    }
    void TearDown() override
    {
        App().Adopt(nullptr);
        m_context = nullptr;
        TesselTest::TearDown();
    }
    std::string m_file;
    BootstrapContext* m_context = nullptr;
};

TEST_F(OutcomeStateTest, FailedRestartClearsTheSavedState)
{
    // No step is registered in this program, so the restored state 5 cannot start.
    ASSERT_TRUE(tessel_test::WriteFile(
        m_file, "<bootstrap LastRunStatus=\"1\" LastRunState=\"4\" NextState=\"5\"/>"));
    m_context = App().Adopt(new BootstrapContext());
    App().Prepare(EXIT_DONE, false);
    EXPECT_TRUE(DeliverInMainLoop(-1, false, [this] { m_context->Run(); }));
    EXPECT_EQ(App().GetExitCode(), EXIT_RESTART);
    EXPECT_FALSE(std::filesystem::exists(m_file));
}

TEST_F(OutcomeStateTest, RestartKeepsTheSavedState)
{
    m_context = App().Adopt(new BootstrapContext());
    App().Prepare(EXIT_DONE, false);
    EXPECT_TRUE(DeliverInMainLoop(-1, false, [this] { m_context->Run(); })) << "nothing to run";
    ASSERT_TRUE(tessel_test::WriteFile(m_file, "<bootstrap/>"));
    App().Prepare(EXIT_DONE, false);
    EXPECT_TRUE(DeliverInMainLoop(BootstrapEvent::RESTART, false));
    EXPECT_EQ(App().GetExitCode(), EXIT_RESTART);
    EXPECT_TRUE(std::filesystem::exists(m_file));
}

} // namespace
