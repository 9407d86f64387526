#pragma once

#include "engine/BootstrapStateBase.h"

#include <functional>
#include <map>
#include <string>
#include <vector>

// Scripted steps registered under ids 1 to 8 (in place of the real steps) so that the
// engine can be driven through every path.
namespace fake_steps {

struct Action
{
    int status = 1;       // StateStatus reported
    int next = -1;        // next state reported
    int reports = 1;      // how many times the step reports (0: never, 2: twice)
    int fromState = 0;    // 0: the step's own id
    // Runs in ExecuteStep before the step reports (to set or read properties).
    std::function<void(BootstrapContext*)> work = nullptr;
    // Runs in Unexecute, and in RestoreForUndo with the restored flag set.
    std::function<void(BootstrapContext*, bool restored)> undo = nullptr;
};

// What each id does when executed; ids without an entry report OK with id + 1, and
// id 8 reports DONE.
extern std::map<int, Action> g_script;

// "exec N", "returned N" (ExecuteStep came back), "restore N" (rebuilt for the undo of
// an interrupted run), "undo N", "deleted N".
extern std::vector<std::string> g_journal;

// Greatest nesting of ExecuteStep calls seen (1 when no step starts inside another).
extern int g_maxDepth;

void Reset();

} // namespace fake_steps
