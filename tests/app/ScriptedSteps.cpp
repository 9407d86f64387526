// Steps for the scripted bundle: each notes in $HOME/journal.txt what it saw and hands
// a value on; step 3 holds (never reports) while TESSEL_SCRIPT_HOLD is set, so that
// the run can be killed between two steps.
#include "engine/BootstrapContext.h"
#include "engine/BootstrapStateBase.h"
#include "engine/StateFactory.h"

#include <cstdio>
#include <cstdlib>
#include <string>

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

template <int Id>
class ScriptedStep : public BootstrapStateBase
{
public:
    int GetStateType() const override { return Id; }

    void ExecuteStep(BootstrapContext* context) override
    {
        Note(context, Id, "exec");
        if (Id == STATE_REQS_CHECK)
            context->SetXmlAddrInfoInst("http://127.0.0.1/manifest.xml");
        if (Id == STATE_PACKAGE_SELECT)
            context->SetPackageMd5Hash("0123456789abcdef0123456789abcdef");
        if (Id == STATE_DOWNLOAD && std::getenv("TESSEL_SCRIPT_HOLD"))
        {
            Note(context, Id, "holding");
            return;
        }
        if (Id == STATE_LAUNCH_APP)
            ReturnStatus(context, Id, STATE_NONE, STATUS_DONE);
        else
            ReturnStatus(context, Id, Id + 1, STATUS_OK);
    }
};

StateCreatorImpl<ScriptedStep<1>> s_step1(1);
StateCreatorImpl<ScriptedStep<2>> s_step2(2);
StateCreatorImpl<ScriptedStep<3>> s_step3(3);
StateCreatorImpl<ScriptedStep<4>> s_step4(4);
StateCreatorImpl<ScriptedStep<5>> s_step5(5);
StateCreatorImpl<ScriptedStep<6>> s_step6(6);
StateCreatorImpl<ScriptedStep<7>> s_step7(7);
StateCreatorImpl<ScriptedStep<8>> s_step8(8);

} // namespace
