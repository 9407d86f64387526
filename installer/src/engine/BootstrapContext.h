#pragma once

#include "engine/BootstrapEvent.h"
#include "engine/StateTypes.h"

#include <wx/arrstr.h>
#include <wx/event.h>
#include <wx/filename.h>
#include <wx/sharedptr.h>
#include <wx/vector.h>

#include <memory>

class BootstrapHost;
class BootstrapStateBase;
class KnownFoldersCleanerMap;
class LocTranslationHelper;
class PropertyList;
class StateSerializer;
class StepReturnEvent;

// The installer engine: runs the chain of steps on the main thread, one queued report
// at a time, and undoes the executed steps when one fails or is cancelled. Steps get
// their shared services from it: named properties (saved with the run state),
// temporary and user-data folders, and the cleaner; what they need of the application
// they reach through the host.
class BootstrapContext : public wxEvtHandler
{
public:
    explicit BootstrapContext(BootstrapHost* host = nullptr);
    ~BootstrapContext() override;

    // The module name the engine's log lines carry.
    static constexpr const char* kLogModule = "Context";

    void Run();

    int GetRunStatus() const { return m_runStatus; }

    // PlatformType for an operating-system id.
    static int PlatformFromOsId(int osId);

    // Named properties. A string that was never set reads "null", the installed flag
    // -1; without a property list the getters give "" and 0.
    void SetIsApplicationInstalled(const int& value);
    int GetIsApplicationInstalled() const;
    void SetApplicationInstalledPath(const wxString& value);
    wxString GetApplicationInstalledPath() const;
    void SetApplicationInstalled(int installed, const wxString& path);
    wxString GetApplicationInstalled(int& installed) const;
    void SetXmlAddrInfoInst(const wxString& value);
    wxString GetXmlAddrInfoInst() const;
    void SetPackageInstallNetAddr(const wxString& value);
    wxString GetPackageInstallNetAddr() const;
    void SetPackageMd5Hash(const wxString& value);
    wxString GetPackageMd5Hash() const;
    void SetInstallationUrlType(const wxString& value);
    wxString GetInstallationUrlType() const;
    void SetApplicationDownloadDir(const wxString& value);
    wxString GetApplicationDownloadDir() const;
    void SetInstallPackageRegistryPath(const wxString& value);
    wxString GetInstallPackageRegistryPath() const;

    // What a step needs for its undo, kept as a property so that it is saved with the
    // run state and a resumed run can still undo the interrupted run's work. A list
    // that was never set reads as empty.
    void SetUndoList(const wxString& key, const wxArrayString& items);
    wxArrayString GetUndoList(const wxString& key) const;

    // The installer's temporary folder (private root / vendor / application / sub
    // path), created with mode 0700; with registerCreated, every level this call
    // creates is registered for removal. An existing level that is not a private
    // folder of this user gives an empty (not IsOk) result.
    wxFileName GetTempFolder(const wxString& subPath, bool registerCreated);
    // The folder named by a configuration value under the user data root; levels
    // receives the path after each component, outermost first. An empty or missing
    // value, or one with a "." or ".." component, gives an empty (not IsOk) result
    // and no levels. Nothing is created.
    wxFileName GetUserDataFolder(const wxString& group, const wxString& key,
                                 wxArrayString* levels = nullptr) const;
    void AddKnownFolder(const wxString& path, int remove);
    void AddKnownFile(const wxString& path, int remove);

    // Removes the run-state file at the end of a run and registers its folder.
    void ClearSavedState();
    wxString GetStatusFilePath() const;

    // The application running this engine; null for an engine without one.
    BootstrapHost* GetHost() const { return m_host; }
    LocTranslationHelper* GetTranslationHelper() const;
    int GetEulaDialogMode() const { return -1; }

private:
    void OnStateReturnStatus(StepReturnEvent& event);
    void ChangeStep(int next, int status);
    void ExecuteNextState();
    void UndoExecutedSteps();
    void PostBootstrapEvent(bool error);
    void UnbindStepReturn();
    bool IsReportExpected(const StepReturnEvent& event) const;

    void CheckBootstrapLastRunStatus();
    bool PrepareStatusFolder(const wxString& path);
    bool MoveAsideUnreadable(const wxString& path);
    bool RestoreLastStateFromFile();
    bool RestoreStateProperties(int stateId);
    void RestoreExecutedSteps();
    // Registers the existing levels of the temporary folder, its private root among
    // them, for removal when empty: an interrupted run made them, and its
    // registrations went with its process.
    void RegisterTempLevels();
    void DoSaveState(int next, int status);

    void SetStringProperty(const wxString& name, const wxString& value);
    wxString GetStringProperty(const wxString& name) const;

    BootstrapHost* m_host;
    wxSharedPtr<BootstrapStateBase> m_nextStep;
    wxVector<wxSharedPtr<BootstrapStateBase> > m_executedSteps;
    int m_runStatus;

public:
    int m_platform;

private:
    wxFileName m_statusFile;
    // Folder levels this run made for the status file, removed with it when empty.
    wxArrayString m_createdStatusFolders;
    bool m_saveEnabled;
    std::unique_ptr<StateSerializer> m_serializer;
    int m_nextStateId;
    std::unique_ptr<KnownFoldersCleanerMap> m_cleaner;
    wxSharedPtr<PropertyList> m_properties;
};
