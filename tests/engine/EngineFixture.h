#pragma once

// Drives a BootstrapContext over the scripted steps and collects its outcome events.
#include "config/ApplicationConfig.h"
#include "engine/BootstrapContext.h"
#include "engine/BootstrapEvent.h"
#include "FakeSteps.h"
#include "TestEnvironment.h"
#include "WxTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using Journal = std::vector<std::string>;

struct Outcome
{
    int runStatus;
    bool error;
};

class EngineTest : public tessel_test::TesselTest
{
protected:
    void SetUp() override
    {
        TesselTest::SetUp();
        fake_steps::Reset();
        ApplicationConfig::SetVendorName("Velmo");
        ApplicationConfig::SetAppName("tessel-engine-test");
        wxTheApp->Bind(static_cast<wxEventTypeTag<BootstrapEvent>>(EVT_BOOTSTRAP),
                       &EngineTest::OnBootstrap, this);
    }

    void TearDown() override
    {
        wxTheApp->Unbind(static_cast<wxEventTypeTag<BootstrapEvent>>(EVT_BOOTSTRAP),
                         &EngineTest::OnBootstrap, this);
        m_context.reset();
        TesselTest::TearDown();
    }

    void OnBootstrap(BootstrapEvent& event)
    {
        EXPECT_EQ(event.GetContext(), m_context.get());
        m_outcomes.push_back({event.GetRunStatus(), event.GetErrorFlag()});
    }

    // Runs a chain to its single outcome event, then lets any stray reports arrive.
    void RunChain()
    {
        m_context.reset(new BootstrapContext());
        m_context->Run();
        ASSERT_TRUE(tessel_test::RunEventLoopUntil([this] { return !m_outcomes.empty(); }))
            << "the engine never reported an outcome";
        tessel_test::PumpEvents(50);
        ASSERT_EQ(m_outcomes.size(), 1u) << "exactly one outcome event per run";
    }

    // Starts a chain and lets it run until it waits (a step that never reports) or
    // ends.
    void StartChain(int milliseconds = 100)
    {
        m_context.reset(new BootstrapContext());
        m_context->Run();
        tessel_test::PumpEvents(milliseconds);
    }

    // Where the engine keeps the run-state file in this test's environment.
    std::string StatusFile()
    {
        return Env().DataHome() + "/Velmo/tessel-engine-test/bootstrap.xml";
    }

    Journal Filter(const std::string& prefix) const
    {
        Journal out;
        for (const std::string& entry : fake_steps::g_journal)
            if (entry.compare(0, prefix.size(), prefix) == 0)
                out.push_back(entry);
        return out;
    }

    std::unique_ptr<BootstrapContext> m_context;
    std::vector<Outcome> m_outcomes;
};
