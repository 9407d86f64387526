#pragma once

// Stand-in steps: one holds a state id for its lifetime in place of whatever step had
// the id (a real step, another stand-in or none), then gives the id back. The engine
// tests, the step tests and the scripted bundle drive the engine through them.
#include "engine/BootstrapStateBase.h"
#include "engine/StateFactory.h"

#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

namespace tessel_test {

// What a stand-in does when the engine runs it.
struct StandIn
{
    int status = STATUS_OK; // StateStatus reported
    int next = STATE_NONE;  // next state reported
    int reports = 1;        // how many times the step reports (0: never, 2: twice)
    int fromState = 0;      // 0: the step's own id
    // Runs in ExecuteStep before the step reports (to set or read properties).
    std::function<void(BootstrapContext*)> work = nullptr;
    // Runs in Unexecute, and in RestoreForUndo with the restored flag set.
    std::function<void(BootstrapContext*, bool restored)> undo = nullptr;
};

// What the stand-ins did, in order: "exec N", "returned N" (ExecuteStep came back),
// "restore N" (rebuilt for the undo of an interrupted run), "undo N", "deleted N".
std::vector<std::string>& StandInJournal();
// Only the entries of these kinds ("exec", "undo", ...), in order.
std::vector<std::string> StandInJournal(std::initializer_list<const char*> kinds);
// Greatest nesting of ExecuteStep calls seen (1 when no step starts inside another).
int StandInMaxDepth();
// Empties the journal and forgets the nesting seen.
void ResetStandIns();

// The creator that had the id before a stand-in takes it over.
struct PreviousCreator
{
    explicit PreviousCreator(int id);
    StateCreator* previous;
};

class ScopedStandIn : private PreviousCreator, public StateCreator
{
public:
    // Asked each time the step acts, so that what it does may change while it holds
    // the id.
    using Script = std::function<StandIn()>;

    ScopedStandIn(int id, StandIn action);
    ScopedStandIn(int id, Script script);
    ~ScopedStandIn() override;

    ScopedStandIn(const ScopedStandIn&) = delete;
    ScopedStandIn& operator=(const ScopedStandIn&) = delete;

    BootstrapStateBase* Create() override;

private:
    int m_id;
    Script m_script;
};

} // namespace tessel_test
