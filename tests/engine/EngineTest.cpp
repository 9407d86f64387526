#include "EngineFixture.h"
#include "base/CommonSingleton.h"
#include "record/InstallerLogSingleton.h"
#include "engine/StateFactory.h"

#include <filesystem>

namespace fs = std::filesystem;


namespace {

TEST_F(EngineTest, EveryFakeStepIdIsRegistered)
{
    for (int id = STATE_REQS_CHECK; id <= STATE_LAUNCH_APP; ++id)
    {
        std::unique_ptr<BootstrapStateBase> step(BootstrapStateFactory(id));
        ASSERT_TRUE(step) << "no step registered for id " << id;
        EXPECT_EQ(step->GetStateType(), id);
    }
    // 0 and 9 lie just outside the registered range. The cast gives the braced list a single
    // element type, which the loop needs to deduce it.
    for (int id : {static_cast<int>(STATE_NONE), 0, 9})
        EXPECT_EQ(BootstrapStateFactory(id), nullptr) << id;
}

// Registration happens in the creator's constructor, and a local static is constructed when
// control reaches it. The lookup between the two declarations therefore sees the first creator,
// and the later one sees the second.
TEST_F(EngineTest, LaterRegistrationReplacesEarlierOne)
{
    struct Other : BootstrapStateBase
    {
        int GetStateType() const override { return 42; }
        void ExecuteStep(BootstrapContext*) override {}
    };
    struct Replacement : Other
    {
        int GetStateType() const override { return 43; }
    };
    // Static, because the registry stores a plain pointer to the creator.
    static StateCreatorImpl<Other> first(42);
    std::unique_ptr<BootstrapStateBase> a(BootstrapStateFactory(42));
    ASSERT_TRUE(a);
    EXPECT_EQ(a->GetStateType(), 42);
    static StateCreatorImpl<Replacement> second(42);
    std::unique_ptr<BootstrapStateBase> b(BootstrapStateFactory(42));
    ASSERT_TRUE(b);
    EXPECT_EQ(b->GetStateType(), 43);
    // Removes id 42 so that other tests find it without a step.
    GetCreatorsHashMap().erase(42);
}

TEST_F(EngineTest, StandInHandsItsIdBackToTheStepItReplaced)
{
    struct Real : BootstrapStateBase
    {
        int GetStateType() const override { return 42; }
        void ExecuteStep(BootstrapContext*) override {}
    };
    static StateCreatorImpl<Real> real(42);
    // Which stand-in the factory gives: its work notes the name, it never reports.
    auto Named = [](std::string& seen, const char* name) {
        Action action;
        action.reports = 0;
        action.work = [&seen, name](BootstrapContext*) { seen = name; };
        return action;
    };
    auto Run = [](std::string& seen) {
        seen.clear();
        std::unique_ptr<BootstrapStateBase> step(BootstrapStateFactory(42));
        if (!step)
            return std::string("none");
        if (dynamic_cast<Real*>(step.get()))
            return std::string("real");
        // A null context is enough here: the work ignores it, and with reports set to 0 the step
        // has nothing to send.
        step->ExecuteStep(nullptr);
        return seen;
    };
    std::string seen;
    {
        tessel_test::ScopedStandIn outer(42, Named(seen, "outer"));
        {
            tessel_test::ScopedStandIn inner(42, Named(seen, "inner"));
            EXPECT_EQ(Run(seen), "inner");
        }
        EXPECT_EQ(Run(seen), "outer");
    }
    EXPECT_EQ(Run(seen), "real");
    GetCreatorsHashMap().erase(42);
    {
        tessel_test::ScopedStandIn alone(42, Named(seen, "alone"));
        EXPECT_EQ(Run(seen), "alone");
    }
    EXPECT_EQ(Run(seen), "none") << "an id that had no step has none again";
}

// Step 4 names 6 as its successor, so 5 must be absent from the journal: the engine follows the
// reported state rather than counting up.
TEST_F(EngineTest, ChainRunsInOrderWithQueuedReportsAndEndsDone)
{
    g_script[1] = Action{STATUS_OK, 2};
    g_script[2] = Action{STATUS_OK, 3};
    g_script[3] = Action{STATUS_OK, 4};
    g_script[4] = Action{STATUS_OK, 6};
    g_script[6] = Action{STATUS_OK, 7};
    g_script[7] = Action{STATUS_OK, 8};
    RunChain();

    EXPECT_EQ(tessel_test::StandInJournal({"exec"}),
              (Journal{"exec 1", "exec 2", "exec 3", "exec 4", "exec 6", "exec 7", "exec 8"}));
    // Each step's ExecuteStep returned before the next one started.
    Journal order = tessel_test::StandInJournal({"exec"});
    Journal interleaved;
    for (const std::string& e : tessel_test::StandInJournal())
        if (e.rfind("exec", 0) == 0 || e.rfind("returned", 0) == 0)
            interleaved.push_back(e);
    // Seven steps with two entries each. This is an ASSERT because the loop below reads entry i +
    // 1.
    ASSERT_EQ(interleaved.size(), 14u);
    for (size_t i = 0; i < interleaved.size(); i += 2)
        EXPECT_EQ(interleaved[i + 1], "returned " + interleaved[i].substr(5));
    EXPECT_EQ(tessel_test::StandInMaxDepth(), 1);

    EXPECT_TRUE(tessel_test::StandInJournal({"undo"}).empty());
    EXPECT_EQ(m_outcomes[0].runStatus, BootstrapEvent::DONE);
    EXPECT_FALSE(m_outcomes[0].error);
    EXPECT_EQ(m_context->GetRunStatus(), BootstrapEvent::DONE);
}

// The failing step may have done part of its work, so it is undone as well: failure at 4 gives 4,
// 3, 2, 1, and steps 5 to 8 never appear.
TEST_F(EngineTest, ErrorUndoesFailingStepFirstThenExecutedOnesBackwards)
{
    g_script[4] = Action{STATUS_ERROR, STATE_NONE};
    RunChain();

    EXPECT_EQ(tessel_test::StandInJournal({"exec"}), (Journal{"exec 1", "exec 2", "exec 3", "exec 4"}));
    EXPECT_EQ(tessel_test::StandInJournal({"undo"}), (Journal{"undo 4", "undo 3", "undo 2", "undo 1"}));
    EXPECT_EQ(m_outcomes[0].runStatus, BootstrapEvent::STEP_EXECUTION_ERROR);
    EXPECT_TRUE(m_outcomes[0].error);
}

// Step 1 opens the record and writes one entry, step 2 fails, and its undo tries to write another.
// The result of that write and the saved file both show whether the record was already closed.
TEST_F(EngineTest, InstallRecordIsClosedBeforeAnyStepIsUndone)
{
    // What a step records while it is undone must not reach the record of the run.
    const std::string folder = Env().Root() + "/record/";
    fs::create_directories(folder);
    // An entry in g_script replaces the default action altogether, so the successor has to be
    // given here.
    g_script[1].next = 2;
    g_script[1].work = [&](BootstrapContext*) {
        ASSERT_EQ(CommonSingleton<InstallerLogSingleton>::Instance()->InitInstallLog(folder, false), 0);
        CommonSingleton<InstallerLogSingleton>::Instance()->GetWriter()->AddFile("/kept");
    };
    g_script[2] = Action{STATUS_ERROR, STATE_NONE};
    // Stays -1 if the undo is never called, which makes the check below fail too.
    int undoWrite = -1;
    g_script[2].undo = [&](BootstrapContext*, bool) {
        undoWrite = CommonSingleton<InstallerLogSingleton>::Instance()->GetWriter()->AddFile("/undone");
    };
    RunChain();
    EXPECT_EQ(undoWrite, 4) << "the undo found an open record";
    const std::string record = tessel_test::ReadFile(folder + "Install.log");
    EXPECT_NE(record.find("kept"), std::string::npos) << "the record was saved when it was closed";
    EXPECT_EQ(record.find("undone"), std::string::npos);
    // The singleton outlives the test, so it is destroyed here to keep this record out of the next
    // one.
    CommonSingleton<InstallerLogSingleton>::Destroy();
}

// Cancelling takes the same way back as an error, including the step that cancelled, but ends with
// the status CANCELLED.
TEST_F(EngineTest, CancelUndoesExecutedStepsBackwards)
{
    struct Case
    {
        int cancellingStep;
        Journal undone;
    } cases[] = {
        {1, {"undo 1"}},
        {3, {"undo 3", "undo 2", "undo 1"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.cancellingStep);
        ResetScript();
        // RunChain waits until m_outcomes is not empty and then expects exactly one entry, so an
        // outcome left from the previous case would end the wait at once.
        m_outcomes.clear();
        g_script[c.cancellingStep] = Action{STATUS_CANCELLED, STATE_NONE};
        RunChain();
        EXPECT_EQ(tessel_test::StandInJournal({"undo"}), c.undone);
        EXPECT_EQ(m_outcomes[0].runStatus, BootstrapEvent::CANCELLED);
        EXPECT_TRUE(m_outcomes[0].error);
    }
}

// Step 2 succeeds but names state 9, which has no step. The run ends with the same status as a
// failed step, yet steps 1 and 2 are left as they are.
TEST_F(EngineTest, NextStateWithoutStepEndsWithErrorAndUndoesNothing)
{
    g_script[2] = Action{STATUS_OK, 9};
    RunChain();

    EXPECT_EQ(tessel_test::StandInJournal({"exec"}), (Journal{"exec 1", "exec 2"}));
    EXPECT_TRUE(tessel_test::StandInJournal({"undo"}).empty());
    EXPECT_EQ(m_outcomes[0].runStatus, BootstrapEvent::STEP_EXECUTION_ERROR);
    EXPECT_TRUE(m_outcomes[0].error);
}

// 99 is a status the engine does not handle. As with a missing next step, the run ends in error
// without an undo.
TEST_F(EngineTest, UnknownStatusEndsWithErrorAndUndoesNothing)
{
    g_script[2] = Action{99, STATE_NONE};
    RunChain();

    EXPECT_TRUE(tessel_test::StandInJournal({"undo"}).empty());
    EXPECT_EQ(m_outcomes[0].runStatus, BootstrapEvent::STEP_EXECUTION_ERROR);
    EXPECT_TRUE(m_outcomes[0].error);
}

TEST_F(EngineTest, FirstStateWithoutMatchingStepPostsUnchangedStatus)
{
    // The step registered for id 1 claims to be id 3: the run cannot start.
    struct Liar : BootstrapStateBase
    {
        int GetStateType() const override { return STATE_DOWNLOAD; }
        void ExecuteStep(BootstrapContext*) override { ADD_FAILURE() << "must not run"; }
    };
    StateCreator* original = GetCreatorsHashMap()[STATE_REQS_CHECK];
    static StateCreatorImpl<Liar> liar(STATE_REQS_CHECK);
    RunChain();
    GetCreatorsHashMap()[STATE_REQS_CHECK] = original;

    // The status is still the initial one because no step was started; the error flag alone tells
    // that the run failed.
    EXPECT_EQ(m_outcomes[0].runStatus, BootstrapEvent::INITIALIZING);
    EXPECT_TRUE(m_outcomes[0].error);
}

// A report that arrives twice, or after the chain ended, is ignored: it neither
// starts another step nor undoes again.
TEST_F(EngineTest, DuplicateAndLateReportsAreIgnored)
{
    // In each Action the third value is the number of reports and the fourth the state id they
    // claim to come from. In the last case step 2 reports as state 5, so the engine, still waiting
    // for 2, must not go on to 3.
    struct Case
    {
        const char* name;
        int step;
        Action action;
        Journal execs;
        Journal undos;
        int runStatus;
    } cases[] = {
        {"ok twice", 2, Action{STATUS_OK, 3, 2}, {"exec 1", "exec 2", "exec 3", "exec 4", "exec 5",
                                                  "exec 6", "exec 7", "exec 8"},
         {}, BootstrapEvent::DONE},
        {"cancel twice", 2, Action{STATUS_CANCELLED, STATE_NONE, 2}, {"exec 1", "exec 2"},
         {"undo 2", "undo 1"}, BootstrapEvent::CANCELLED},
        {"error twice", 3, Action{STATUS_ERROR, STATE_NONE, 2}, {"exec 1", "exec 2", "exec 3"},
         {"undo 3", "undo 2", "undo 1"}, BootstrapEvent::STEP_EXECUTION_ERROR},
        {"done twice", 8, Action{STATUS_DONE, STATE_NONE, 2}, {"exec 1", "exec 2", "exec 3",
                                                             "exec 4", "exec 5", "exec 6",
                                                             "exec 7", "exec 8"},
         {}, BootstrapEvent::DONE},
        {"report for another state", 2, Action{STATUS_OK, 3, 1, 5}, {"exec 1", "exec 2"}, {},
         BootstrapEvent::RUNNING},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ResetScript();
        m_outcomes.clear();
        g_script[c.step] = c.action;
        // RunChain cannot be used here, since it fails when no outcome arrives; this case expects
        // none.
        if (c.runStatus == BootstrapEvent::RUNNING)
        {
            // The stray report is dropped and the chain waits for its real one.
            m_context.reset(new BootstrapContext());
            m_context->Run();
            tessel_test::PumpEvents(100);
            EXPECT_TRUE(m_outcomes.empty());
            EXPECT_EQ(tessel_test::StandInJournal({"exec"}), c.execs);
            EXPECT_EQ(m_context->GetRunStatus(), BootstrapEvent::RUNNING);
            // The chain is still waiting, so its context is released before the next case resets
            // the script.
            m_context.reset();
            continue;
        }
        RunChain();
        EXPECT_EQ(tessel_test::StandInJournal({"exec"}), c.execs);
        EXPECT_EQ(tessel_test::StandInJournal({"undo"}), c.undos);
        EXPECT_EQ(m_outcomes[0].runStatus, c.runStatus);
    }
}

// The context is destroyed before the journal is read. Steps 4 to 8 have no entry because the
// chain ended at 3.
TEST_F(EngineTest, StepsAreReleasedWhenTheEngineGoes)
{
    g_script[3] = Action{STATUS_ERROR, STATE_NONE};
    RunChain();
    m_context.reset();
    EXPECT_EQ(tessel_test::StandInJournal({"deleted"}), (Journal{"deleted 1", "deleted 2", "deleted 3"}));
}

} // namespace
