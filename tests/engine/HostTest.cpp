// The engine's seam to the application: the outcome goes to the host the engine was
// given, and steps find that host through the engine.
#include "EngineFixture.h"
#include "engine/BootstrapHost.h"

namespace {

class RecordingHost : public BootstrapHost
{
public:
    // The three services return null, so a test using this host exercises only the delivery of the
    // outcome and the lookup of the host.
    LocTranslationHelper* GetTranslationHelper() const override { return nullptr; }
    analytics::ITracker* GetAnalyticsTracker() const override { return nullptr; }
    analytics::ITracker* SendInstallResultEvent(bool) override { return nullptr; }
    void QueueOutcome(std::unique_ptr<BootstrapEvent> event) override
    {
        // Copies the plain values out, because the event belongs to this call through the
        // unique_ptr and is destroyed when the call returns.
        m_outcomes.push_back({event->GetRunStatus(), event->GetErrorFlag()});
        m_contexts.push_back(event->GetContext());
    }

    std::vector<Outcome> m_outcomes;
    std::vector<BootstrapContext*> m_contexts;
};

TEST_F(EngineTest, OutcomeGoesToTheHostAndStepsSeeIt)
{
    RecordingHost host;
    BootstrapHost* seen = nullptr;
    // Step 1 reports cancelled with no next state, so the run is over after one step. The lambda
    // notes the host while the step is at work, not after the run.
    g_script[1] = Action{STATUS_CANCELLED, STATE_NONE, 1, 0, [&](BootstrapContext* c) { seen = c->GetHost(); }};
    m_context.reset(new BootstrapContext(&host));
    m_context->Run();
    ASSERT_TRUE(tessel_test::RunEventLoopUntil([&] { return !host.m_outcomes.empty(); }))
        << "the host never got the outcome";
    // Keeps the loop going after the first outcome, so that a second one arriving late would break
    // the count of one below.
    tessel_test::PumpEvents(50);

    EXPECT_EQ(seen, &host);
    ASSERT_EQ(host.m_outcomes.size(), 1u);
    EXPECT_EQ(host.m_outcomes[0].runStatus, BootstrapEvent::CANCELLED);
    EXPECT_TRUE(host.m_outcomes[0].error);
    EXPECT_EQ(host.m_contexts[0], m_context.get());
    EXPECT_TRUE(m_outcomes.empty()) << "the running application is not the host";
}

TEST_F(EngineTest, WithoutHostNoApplicationServices)
{
    BootstrapContext context;
    EXPECT_EQ(context.GetHost(), nullptr);
    EXPECT_EQ(context.GetTranslationHelper(), nullptr);
}

} // namespace
