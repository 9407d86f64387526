#pragma once

#include "BootstrapEvent.h"
#include "StateTypes.h"

#include <wx/event.h>
#include <wx/filename.h>
#include <wx/sharedptr.h>
#include <wx/vector.h>

class BootstrapStateBase;
class KnownFoldersCleanerMap;
class PropertyList;
class StateSerializer;
class StepReturnEvent;

// The installer engine: runs the chain of steps on the main thread, one queued report
// at a time, and undoes the executed steps when one fails or is cancelled.
class BootstrapContext : public wxEvtHandler
{
public:
    BootstrapContext();
    ~BootstrapContext() override;

    void Run();

    // Removes the saved run state at the end of a run.
    void ClearSavedState();

    int GetRunStatus() const { return m_runStatus; }
    wxString GetStringProperty(const wxString& name) const;

    // PlatformType for an operating-system id.
    static int PlatformFromOsId(int osId);

private:
    void OnStateReturnStatus(StepReturnEvent& event);
    void ChangeStep(int next, int status);
    void ExecuteNextState();
    void UndoExecutedSteps();
    void PostBootstrapEvent(bool error);
    void UnbindStepReturn();
    bool IsReportExpected(const StepReturnEvent& event) const;

    void CheckBootstrapLastRunStatus();
    void DoSaveState(int next, int status);

    wxSharedPtr<BootstrapStateBase> m_nextStep;
    wxVector<wxSharedPtr<BootstrapStateBase> > m_executedSteps;
    int m_runStatus;

public:
    int m_platform;

private:
    wxFileName m_statusFile;
    bool m_saveEnabled;
    wxSharedPtr<StateSerializer> m_serializer;
    int m_nextStateId;
    wxSharedPtr<KnownFoldersCleanerMap> m_cleaner;
    wxSharedPtr<PropertyList> m_properties;
};
