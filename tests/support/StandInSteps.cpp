/*
 * Provides scripted steps for state ids and records what the engine does with them. A
 * ScopedStandIn is the creator for its id and hands its script to each StandInStep it makes; the
 * step asks that script again whenever it is run, undone or restored. The journal and the nesting
 * counters are shared by the whole process, so ResetStandIns has to come before a test that must
 * not see earlier entries.
 */
#include "StandInSteps.h"

#include <algorithm>

namespace tessel_test {

namespace {

int g_depth = 0;
int g_maxDepth = 0;

void Note(const char* what, int id)
{
    StandInJournal().push_back(std::string(what) + " " + std::to_string(id));
}

class StandInStep : public BootstrapStateBase
{
public:
    StandInStep(int id, ScopedStandIn::Script script) : m_id(id), m_script(std::move(script)) {}
    ~StandInStep() override { Note("deleted", m_id); }

    int GetStateType() const override { return m_id; }

    void ExecuteStep(BootstrapContext* context) override
    {
        // The depth falls only when this call ends, so a step run from inside another one's report
        // raises the maximum to 2.
        g_maxDepth = std::max(g_maxDepth, ++g_depth);
        Note("exec", m_id);
        // Asked once per call, so the work and all reports follow the same answer.
        const StandIn action = m_script();
        if (action.work)
            action.work(context);
        for (int i = 0; i < action.reports; ++i)
            ReturnStatus(context, action.fromState ? action.fromState : m_id, action.next, action.status);
        Note("returned", m_id);
        --g_depth;
    }

    void Unexecute(BootstrapContext* context) override
    {
        Note("undo", m_id);
        const StandIn action = m_script();
        if (action.undo)
            action.undo(context, false);
    }

    void RestoreForUndo(BootstrapContext* context) override
    {
        Note("restore", m_id);
        const StandIn action = m_script();
        if (action.undo)
            action.undo(context, true);
    }

private:
    int m_id;
    ScopedStandIn::Script m_script;
};

StateCreator* LookUp(int id)
{
    CreatorsHashMap& creators = GetCreatorsHashMap();
    auto it = creators.find(id);
    return it == creators.end() ? nullptr : it->second;
}

} // namespace

std::vector<std::string>& StandInJournal()
{
    static std::vector<std::string> journal;
    return journal;
}

std::vector<std::string> StandInJournal(std::initializer_list<const char*> kinds)
{
    std::vector<std::string> out;
    // The text before the first space is compared whole: "undo" matches "undo 7", but "un" does
    // not.
    for (const std::string& entry : StandInJournal())
        for (const char* kind : kinds)
            if (entry.compare(0, entry.find(' '), kind) == 0)
                out.push_back(entry);
    return out;
}

int StandInMaxDepth()
{
    return g_maxDepth;
}

void ResetStandIns()
{
    StandInJournal().clear();
    g_depth = 0;
    g_maxDepth = 0;
}

PreviousCreator::PreviousCreator(int id) : previous(LookUp(id))
{
}

ScopedStandIn::ScopedStandIn(int id, StandIn action)
    : ScopedStandIn(id, Script([action] { return action; }))
{
}

// Bases are constructed in declaration order, so PreviousCreator looks up the id before the
// StateCreator constructor runs.
ScopedStandIn::ScopedStandIn(int id, Script script)
    : PreviousCreator(id), StateCreator(id), m_id(id), m_script(std::move(script))
{
}

ScopedStandIn::~ScopedStandIn()
{
    CreatorsHashMap& creators = GetCreatorsHashMap();
    if (previous)
        creators[m_id] = previous;
    else
        creators.erase(m_id);
}

BootstrapStateBase* ScopedStandIn::Create()
{
    return new StandInStep(m_id, m_script);
}

} // namespace tessel_test
