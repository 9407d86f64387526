#pragma once

#include "engine/BootstrapStateBase.h"

#include <wx/string.h>

// Last state of a successful run: starts the installed application as a new, separate
// instance and ends the run as done.
class BootstrapStepLaunchApp : public BootstrapStateBase
{
public:
    BootstrapStepLaunchApp();

    int GetStateType() const override { return STATE_LAUNCH_APP; }
    void ExecuteStep(BootstrapContext* context) override;

    // Starts the bundle folder/name with the argument text as its one argument (none
    // when empty); false when it could not be started.
    static bool LaunchApplication(const wxString& folder, const wxString& name,
                                  const wxString& arguments);

private:
    BootstrapContext* m_context;
};
