#pragma once

#include "archive/ArchiveObserver.h"
#include "dialogs/QenProgressDialog.h"
#include "dialogs/WindowHolder.h"
#include "engine/BootstrapStateBase.h"

#include <wx/arrstr.h>
#include <wx/filename.h>
#include <wx/sharedptr.h>

class UnzipHelper;

// State 4: makes the install folder, opens the install record in it and extracts the
// downloaded archive there with a progress dialog, on the main thread.
class BootstrapStepInstall : public BootstrapStateBase
{
public:
    // Forwards the extractor's reports to its step while the step lives.
    class ArchiveNotifier : public ArchiveObserver
    {
    public:
        explicit ArchiveNotifier(BootstrapStepInstall* step) : m_step(step) {}

        void VStartedExtracting(int count, ArchiveStatus status) override;
        void VExtractProgress(int done, int total, ArchiveStatus status) override;
        void VDataProgress(wxFileOffset done, wxFileOffset total) override;

    private:
        BootstrapStepInstall* m_step;
    };

    BootstrapStepInstall();
    ~BootstrapStepInstall() override;

    int GetStateType() const override;
    void ExecuteStep(BootstrapContext* context) override;
    void Unexecute(BootstrapContext* context) override;
    void RestoreForUndo(BootstrapContext* context) override;

    bool DoStartInstall();
    void StartExtracting(const wxString& archive, const wxString& folder);
    void StartedExtracting(int count, ArchiveObserver::ArchiveStatus status);
    void ExtractProgress(int done, int total, ArchiveObserver::ArchiveStatus status);
    void FinishedExtracting();
    void AbortInstall(bool cancelled);
    // Lets the dialog handle events while one large entry is being written.
    void KeepResponsive();

    // The dialog text for done of total entries.
    static wxString ProgressText(int done, int total);

private:
    void ReleaseProgressDialog();
    // ProgressText, formatted again only when the percentage shown changes.
    const wxString& CurrentProgressText(int done, int total);
    void RememberForUndo();
    // Removes what the install record lists inside the install folder and what an
    // earlier record there did not list: the files, then the folders left empty.
    void RemoveExtractedEntries(const wxString& record);

    WindowHolder<QenProgressDialog> m_progress;
    wxSharedPtr<UnzipHelper> m_unzip;
    wxFileName m_installDir;
    wxArrayString m_createdFolders;
    // The install record that was in a folder of the user's before this run.
    wxString m_keptRecord;
    BootstrapContext* m_context;
    wxSharedPtr<ArchiveNotifier> m_notifier;
    int m_lastDone;
    double m_shownPercent;
    wxString m_shownText;
};
