#pragma once

#include "engine/BootstrapStateBase.h"

#include <wx/arrstr.h>
#include <wx/string.h>

// Turns the extracted application into an installed one: uninstall information,
// executable permissions, links in Applications and Desktop, launch agents, and the
// installed flag and path in the preferences. Everything it makes is remembered for
// Unexecute and recorded in the install record for the uninstaller.
class BootstrapStepFinalize : public BootstrapStateBase
{
public:
    BootstrapStepFinalize();

    int GetStateType() const override { return STATE_FINALIZE; }
    void ExecuteStep(BootstrapContext* context) override;
    void Unexecute(BootstrapContext* context) override;
    void RestoreForUndo(BootstrapContext* context) override;

    bool DoCreatelinks_Mac(const wxString& installPath);
    bool DoCreateSymlinks_Mac(const wxString& target, const wxString& link);
    void AddToAutoStart_Mac(const wxString& applicationPath, const wxString& arguments);
    bool SetExecPermissionForApp(const wxString& folder);
    bool SetInstalledRegistryKeys(const wxString& installPath, long installed);

    // The launch-agent property list for an executable, its agent name and the
    // argument text (one argument; empty for none).
    static wxString BuildAgentPropertyList(const wxString& executable, const wxString& agentName,
                                           const wxString& arguments);

private:
    void DoSetUninstallInfo();
    void DoSetExecPermissions_Mac(const wxString& installPath);
    void DoCreateAppsSymlinks_Mac(const wxString& installPath);
    void DoCreateLocationLinks(const wxString& installPath, const wxString& folderKey,
                               const wxString& listKey, const wxString& homeSubfolder);
    void DoAddAppsToAutoStart_Mac(const wxString& installPath);
    bool MakeAgentsFolder(const wxString& folder);
    // Keeps the user's file of that name aside before it is replaced; false when it
    // could not be kept (the file must then stay as it is).
    bool KeepUserFile(const wxString& path);
    void RememberForUndo();

    BootstrapContext* m_context;
    wxArrayString m_createdFiles;
    wxArrayString m_createdFolders;
    wxArrayString m_writtenKeys;
    // Files of the user's that the step replaced, and the names they are kept under.
    wxArrayString m_replacedFiles;
    wxArrayString m_keptFiles;
    wxArrayString m_firewallRules;
    wxString m_firewallRuleSetName;
};
