#pragma once

#include "dialogs/QenGenericDialog.h"

#include <wx/longlong.h>
#include <wx/stopwatch.h>

#include <memory>

class wxAppProgressIndicator;
class wxGauge;

enum ProgressStyle : unsigned
{
    PROGRESS_CAN_ABORT = 0x01,
    PROGRESS_SMOOTH = 0x02,
    PROGRESS_NO_WAIT_AT_END = 0x08,
    PROGRESS_NO_YIELD = 0x10,
    PROGRESS_NO_CANCEL_BUTTON = 0x20,
};

// Modeless themed progress window: a one-line message and a progress bar, with an
// optional Cancel button. The owner creates it with new, feeds it values or pulses
// on the main thread and deletes it; Update and Pulse answer false once the user
// has cancelled.
class QenProgressDialog : public QenGenericDialog
{
public:
    enum ProgressState
    {
        Uncancelable = -1,
        Canceled = 0,
        Continue = 1,
        Finished = 2,
    };

    QenProgressDialog(const wxString& title, const wxString& message, int maximum,
                      wxWindow* parent = nullptr, unsigned progressStyle = PROGRESS_CAN_ABORT);
    ~QenProgressDialog() override;

    // Values outside 0..maximum are taken as the nearest end.
    bool Update(int value, const wxString& newMessage = wxString());
    // For counts that may not fit an int (bytes of a large download): the bar is
    // scaled so that the range set with the matching SetRange fits.
    bool Update(const wxULongLong& value, const wxString& newMessage = wxString());
    bool Pulse(const wxString& newMessage = wxString());
    void SetRange(int maximum);
    void SetRange(const wxULongLong& maximum);

    bool Show(bool show = true) override;
    void Update() override;

    wxSizer* CreateContent() override;

    int GetState() const { return m_state; }
    int GetMaximum() const { return m_maximum; }
    const wxString& GetMessage() const { return m_message; }
    wxGauge* GetGauge() const { return m_gauge; }

    // Window id of the message text of every progress dialog.
    static wxWindowID MessageTextId();

protected:
    void OnCancel(wxCommandEvent& event);
    void OnClose(wxCloseEvent& event);

private:
    // False when the caller must return result at once (nested call, cancelled, no bar).
    bool BeginUpdate(bool& result);
    bool DoBeforeUpdate();
    void DoAfterUpdate();
    void UpdateMessage(const wxString& newMessage);
    void EnableClose();
    void YieldForUi();
    bool DoUpdate(int value, bool reachedMaximum, const wxString& newMessage);
    // True when the value and message change nothing on screen and events were let
    // through a moment ago: such an update is answered without repaint or yield.
    bool ShowsNothingNew(int value, bool reachedMaximum, const wxString& newMessage) const;
    // True when events were let through a moment ago: a change is then only set on
    // the bar and the text, and painted with the next update that repaints, so that
    // thousands of updates a second do not each wait for the display.
    bool CanShowLater(bool reachedMaximum) const;
    void SetQuietly(int value, const wxString& newMessage);
    void DoSetRange(int maximum, unsigned shift);
    void MarkCanceled();

    wxGauge* m_gauge;
    std::unique_ptr<wxAppProgressIndicator> m_progressIndicator;
    wxString m_message;
    int m_maximum;
    unsigned m_progressStyle;
    bool m_inUpdate;
    int m_state;
    // Values are shifted right by this many bits to fit the bar's int range.
    unsigned m_rangeShift;
    wxStopWatch m_sinceShown;

    wxDECLARE_EVENT_TABLE();
};
