/*
 * Registers eight steps that act as g_script tells them and note each call in g_journal.
 * ExecuteStep runs the scripted work, then sends the scripted reports; the undo calls look the
 * script up again, so an entry changed in between takes effect.
 */
#include "FakeSteps.h"

#include "engine/StateFactory.h"

namespace fake_steps {

std::map<int, Action> g_script;
std::vector<std::string> g_journal;
int g_maxDepth = 0;

namespace {

// Steps currently inside ExecuteStep; g_maxDepth keeps the peak.
int g_depth = 0;

Action ActionFor(int id)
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

template <int Id>
class FakeStep : public BootstrapStateBase
{
public:
    // Deleting a context after Reset puts these entries into the new journal.
    ~FakeStep() override { g_journal.push_back("deleted " + std::to_string(Id)); }

    int GetStateType() const override { return Id; }

    void ExecuteStep(BootstrapContext* context) override
    {
        ++g_depth;
        if (g_depth > g_maxDepth)
            g_maxDepth = g_depth;
        g_journal.push_back("exec " + std::to_string(Id));
        // A copy, so work that edits g_script does not alter this step's own reports.
        const Action action = ActionFor(Id);
        if (action.work)
            action.work(context);
        // If a report ran the next step directly, g_depth would reach 2 here.
        for (int i = 0; i < action.reports; ++i)
            ReturnStatus(context, action.fromState ? action.fromState : Id, action.next,
                         action.status);
        g_journal.push_back("returned " + std::to_string(Id));
        --g_depth;
    }

    void Unexecute(BootstrapContext* context) override
    {
        g_journal.push_back("undo " + std::to_string(Id));
        const Action action = ActionFor(Id);
        if (action.undo)
            action.undo(context, false);
    }

    void RestoreForUndo(BootstrapContext* context) override
    {
        g_journal.push_back("restore " + std::to_string(Id));
        const Action action = ActionFor(Id);
        if (action.undo)
            action.undo(context, true);
    }
};

StateCreatorImpl<FakeStep<1>> s_step1(1);
StateCreatorImpl<FakeStep<2>> s_step2(2);
StateCreatorImpl<FakeStep<3>> s_step3(3);
StateCreatorImpl<FakeStep<4>> s_step4(4);
StateCreatorImpl<FakeStep<5>> s_step5(5);
StateCreatorImpl<FakeStep<6>> s_step6(6);
StateCreatorImpl<FakeStep<7>> s_step7(7);
StateCreatorImpl<FakeStep<8>> s_step8(8);

} // namespace

// Call this between runs: inside a step's work, the closing decrement would leave g_depth at -1.
void Reset()
{
    g_script.clear();
    g_journal.clear();
    g_maxDepth = 0;
    g_depth = 0;
}

} // namespace fake_steps
