#pragma once

// Drives a BootstrapContext over stand-in steps under ids 1 to 8 and collects its
// outcome events.
#include "config/ApplicationConfig.h"
#include "engine/BootstrapContext.h"
#include "engine/BootstrapEvent.h"
#include "StandInSteps.h"
#include "TestEnvironment.h"
#include "WxTestSupport.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

using Journal = std::vector<std::string>;
using Action = tessel_test::StandIn;

// What each id does when executed; ids without an entry report OK with id + 1, and
// id 8 reports DONE.
inline std::map<int, Action> g_script;

inline Action ScriptedAction(int id)
{
    auto it = g_script.find(id);
    if (it != g_script.end())
        return it->second;
    Action action;
    if (id == STATE_LAUNCH_APP)
        action.status = STATUS_DONE;
    else
        action.next = id + 1;
    return action;
}

// A fresh script and stand-in journal.
inline void ResetScript()
{
    g_script.clear();
    tessel_test::ResetStandIns();
}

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
        ResetScript();
        for (int id = STATE_REQS_CHECK; id <= STATE_LAUNCH_APP; ++id)
            m_steps.emplace_back(new tessel_test::ScopedStandIn(id, [id] { return ScriptedAction(id); }));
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
        // Last in first out: each stand-in hands its id back to the creator it found.
        while (!m_steps.empty())
            m_steps.pop_back();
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

    std::unique_ptr<BootstrapContext> m_context;
    std::vector<Outcome> m_outcomes;

private:
    std::vector<std::unique_ptr<tessel_test::ScopedStandIn>> m_steps;
};
