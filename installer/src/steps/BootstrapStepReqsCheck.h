#pragma once

#include "engine/BootstrapStateBase.h"

#include <wx/filename.h>
#include <wx/longlong.h>
#include <wx/string.h>
#include <wx/utils.h>

#include <functional>

// First state of a fresh run: is the application installed already (then launch it),
// else store the manifest address, check the connection, disk space and memory, and
// ask for the licence agreement.
class BootstrapStepReqsCheck : public BootstrapStateBase
{
public:
    BootstrapStepReqsCheck();

    int GetStateType() const override { return STATE_REQS_CHECK; }
    void ExecuteStep(BootstrapContext* context) override;
    void Unexecute(BootstrapContext* context) override;

    bool CheckInstallationDir();
    bool CheckAppInstalled(bool installed);
    bool PrepareManifestAddress();
    bool CheckHWResources(wxString& message);
    wxString GetEulaFilePath();

    // How free disk space and free memory are measured; tests replace them to reach
    // exact limits. Null members restore the toolkit's queries.
    struct ResourceQueries
    {
        std::function<bool(const wxString& folder, wxLongLong& freeBytes)> freeDisk;
        std::function<wxMemorySize()> freeMemory;
    };
    static void SetResourceQueriesForTesting(const ResourceQueries& queries);

private:
    BootstrapContext* m_context;
    wxString m_deviceName;
    wxFileName m_installFolder;
    bool m_toInstall;
};
