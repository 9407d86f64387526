#pragma once

#include "engine/BootstrapStateBase.h"
#include "connection/IConnectionListener.h"
#include "dialogs/QenProgressDialog.h"
#include "dialogs/WindowHolder.h"

#include <wx/string.h>

class wxCloseEvent;
class wxThreadEvent;

enum
{
    DOWNLOAD_COMPLETE_EVENT_ID = 501234,
    DOWNLOAD_PROGRESS_EVENT_ID = 501235
};

// State 3: downloads the chosen package into the installer's temporary folder with a
// cancellable progress dialog, checks its MD5 when verification is on and hands on to
// the install step. The connection manager reports on the main thread; every report
// is turned into a thread event queued to the step itself.
class BootstrapStepDownload : public BootstrapStateBase, public IConnectionListener
{
public:
    BootstrapStepDownload();
    ~BootstrapStepDownload() override;

    int GetStateType() const override;
    void ExecuteStep(BootstrapContext* context) override;
    void Unexecute(BootstrapContext* context) override;
    void RestoreForUndo(BootstrapContext* context) override;

    void OnConnecting(ConnectionEventType type, ConnectionResult status) override;
    void OnDownloading(ConnectionEventType type, uint64_t current, uint64_t total,
                       ConnectionResult aStatus) override;

    bool DownloadPackage();
    void PostProgress(const wxString& text, bool pulse, wxLongLong_t value);
    void OnProgress(wxThreadEvent& event);
    void OnComplete(wxThreadEvent& event);
    void OnCancelButton(wxCommandEvent& event);
    void OnDialogClose(wxCloseEvent& event);
    void SendDownloadResultEvent(bool ok);

    QenProgressDialog* GetProgressDialog() const { return m_progress.get(); }

    // The dialog text for a share of the download (current of total).
    static wxString ProgressText(uint64_t current, uint64_t total);

private:
    void RequestCancel();
    void CloseProgressDialog();

    BootstrapContext* m_context;
    bool m_cancelRequested;
    wxString m_url;
    wxString m_destination;
    WindowHolder<QenProgressDialog> m_progress;
    bool m_https;

    wxDECLARE_EVENT_TABLE();
};
