// Steps for the scripted bundle: each notes in $HOME/journal.txt what it saw and hands
// a value on; step 3 holds (never reports) while TESSEL_SCRIPT_HOLD is set, so that
// the run can be killed between two steps.
#include "StandInSteps.h"

#include "engine/BootstrapContext.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

void Note(BootstrapContext* context, int id, const char* what)
{
    const char* home = std::getenv("HOME");
    if (!home)
        return;
    FILE* journal = std::fopen((std::string(home) + "/journal.txt").c_str(), "a");
    if (!journal)
        return;
    std::fprintf(journal, "%s %d pid=%ld md5=%s url=%s\n", what, id, static_cast<long>(::getpid()),
                 context->GetPackageMd5Hash().utf8_str().data(),
                 context->GetXmlAddrInfoInst().utf8_str().data());
    std::fclose(journal);
}

tessel_test::StandIn Script(int id)
{
    tessel_test::StandIn step;
    const bool hold = id == STATE_DOWNLOAD && std::getenv("TESSEL_SCRIPT_HOLD");
    step.work = [id, hold](BootstrapContext* context) {
        Note(context, id, "exec");
        if (id == STATE_REQS_CHECK)
            context->SetXmlAddrInfoInst("http://127.0.0.1/manifest.xml");
        if (id == STATE_PACKAGE_SELECT)
            context->SetPackageMd5Hash("0123456789abcdef0123456789abcdef");
        if (hold)
            Note(context, id, "holding");
    };
    if (hold)
        step.reports = 0;
    else if (id == STATE_LAUNCH_APP)
        step.status = STATUS_DONE;
    else
        step.next = id + 1;
    return step;
}

// Ids 1 to 8 for the life of the program.
struct ScriptedSteps
{
    ScriptedSteps()
    {
        for (int id = STATE_REQS_CHECK; id <= STATE_LAUNCH_APP; ++id)
            steps.emplace_back(new tessel_test::ScopedStandIn(id, [id] { return Script(id); }));
    }
    ~ScriptedSteps()
    {
        while (!steps.empty())
            steps.pop_back();
    }
    std::vector<std::unique_ptr<tessel_test::ScopedStandIn>> steps;
};

ScriptedSteps s_steps;

} // namespace
