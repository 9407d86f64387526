// Host conditions for the scripted bundle: TESSEL_SCRIPT_OS=unsupported makes the
// start-up see an operating system that is neither macOS nor Windows. Set when the
// toolkit starts, after every static object exists.
#include "platform/OsIdentity.h"

#include <wx/module.h>

#include <cstdlib>
#include <cstring>

class ScriptedHostModule : public wxModule
{
public:
    bool OnInit() override
    {
        const char* os = std::getenv("TESSEL_SCRIPT_OS");
        if (os && std::strcmp(os, "unsupported") == 0)
        {
            platform::OsIdentity identity;
            identity.family = wxOS_UNIX_LINUX;
            identity.majorVersion = 6;
            platform::SetOsIdentity(identity);
        }
        return true;
    }
    void OnExit() override {}

private:
    wxDECLARE_DYNAMIC_CLASS(ScriptedHostModule);
};

wxIMPLEMENT_DYNAMIC_CLASS(ScriptedHostModule, wxModule);
