/*
 * Drives a progress bar, a one-line message and the application's progress indicator from calls
 * made by the working code. Both value overloads of Update scale and clamp their input and meet in
 * DoUpdate, which either answers at once, sets the controls without yielding, or runs a full
 * update that lets events through. Cancelling only changes m_state, and the caller learns of it
 * from the return value of Update or Pulse. m_inUpdate guards against calls made by events handled
 * during a yield, so every path that sets it must clear it again.
 */
#include "dialogs/QenProgressDialog.h"

#include "log/LogHelper.h"
#include "dialogs/ContentText.h"
#include "dialogs/DialogTheme.h"

#include <wx/appprogress.h>
#include <wx/display.h>
#include <wx/evtloop.h>
#include <wx/gauge.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include <climits>

wxBEGIN_EVENT_TABLE(QenProgressDialog, QenGenericDialog)
    EVT_BUTTON(wxID_CANCEL, QenProgressDialog::OnCancel)
    EVT_CLOSE(QenProgressDialog::OnClose)
wxEND_EVENT_TABLE()

namespace {
const wxWindowID kMessageTextId = wxNewId();

// Does nothing without an active event loop or inside another yield, since wxWidgets does not
// allow yields to nest.
void YieldFor(long categories)
{
    wxEventLoopBase* loop = wxEventLoopBase::GetActive();
    if (loop && !loop->IsYielding())
        loop->YieldFor(categories);
}
} // namespace

wxWindowID QenProgressDialog::MessageTextId()
{
    return kMessageTextId;
}

QenProgressDialog::QenProgressDialog(const wxString& title, const wxString& message, int maximum,
                                     wxWindow* parent, unsigned progressStyle)
    : m_gauge(nullptr), m_message(message), m_maximum(maximum),
      m_progressStyle(progressStyle), m_inUpdate(false), m_state(Uncancelable), m_rangeShift(0)
{
    const bool noCancel = (progressStyle & PROGRESS_NO_CANCEL_BUTTON) != 0;
    if (!Create(title, noCancel ? 0u : static_cast<unsigned>(BTN_CANCEL), noCancel ? LAYOUT_FOOTER_FIRST : LAYOUT_FOOTER_BETWEEN,
                wxDefaultSize, parent))
    {
        LogFuncSimple().LogSimple("QenProgressDialog", wxLOG_Error,
                                  "QenGenericDialog calling Create returned error");
        return;
    }
    if (progressStyle & PROGRESS_CAN_ABORT)
        m_state = Continue;
    else
    {
        // The Cancel button may still be visible in this state, but it is disabled.
        m_state = Uncancelable;
        EnableButton(BTN_CANCEL, false);
    }
    Update();
}

// Defined here because the unique_ptr needs the complete wxAppProgressIndicator type, which the
// header only declares.
QenProgressDialog::~QenProgressDialog() = default;

wxSizer* QenProgressDialog::CreateContent()
{
    const wxFont font = dialog_theme::Font("/assets/progress/font/");
    const wxSize extent = content_text::AlphabetExtent(this, font);
    wxBoxSizer* sizer = new wxBoxSizer(wxVERTICAL);

    wxStaticText* text =
        content_text::Create(this, kMessageTextId, m_message.empty() ? wxString(' ', 50) : m_message,
                             font, dialog_theme::ContentColour(), wxST_ELLIPSIZE_END);
    text->SetMinSize(wxSize(extent.x, extent.y + 4));
    sizer->Add(text, 0, wxEXPAND | wxBOTTOM, 10);

    const int displayWidth = wxGetClientDisplayRect().width;
    long gaugeStyle = wxGA_HORIZONTAL;
    if (m_progressStyle & PROGRESS_SMOOTH)
        gaugeStyle |= wxGA_SMOOTH;
    // The gauge needs a positive range, so a maximum of 0 or less becomes 1. The width is a third
    // of the display up to 300: a display of 1920 gives 300, one of 600 gives 200.
    m_gauge = new wxGauge(this, wxID_ANY, m_maximum > 0 ? m_maximum : 1, wxDefaultPosition,
                          wxSize(wxMin(displayWidth / 3, 300), -1), gaugeStyle, wxDefaultValidator,
                          "gauge");
    sizer->Add(m_gauge, 0, wxEXPAND);
    m_gauge->SetValue(0);

    m_progressIndicator.reset(new wxAppProgressIndicator(this, m_maximum));
    m_progressIndicator->SetValue(0);
    return sizer;
}

bool QenProgressDialog::Show(bool show)
{
    return QenGenericDialog::Show(show);
}

// The overloads with a value would hide the inherited Update() if this class did not declare it as
// well.
void QenProgressDialog::Update()
{
    QenGenericDialog::Update();
}

bool QenProgressDialog::Update(int value, const wxString& newMessage)
{
    // The maximum is compared before DoUpdate clamps the value: with a maximum of 100, the value
    // 120 fills the bar but does not finish.
    const long long scaled = static_cast<long long>(wxMax(value, 0)) >> m_rangeShift;
    return DoUpdate(static_cast<int>(wxMin(scaled, static_cast<long long>(INT_MAX))), scaled == m_maximum,
                    newMessage);
}

bool QenProgressDialog::Update(const wxULongLong& value, const wxString& newMessage)
{
    const wxULongLong scaled = value >> static_cast<int>(m_rangeShift);
    const wxULongLong limit(0, static_cast<unsigned long>(INT_MAX));
    return DoUpdate(static_cast<int>((scaled > limit ? limit : scaled).GetValue()),
                    scaled == wxULongLong(0, static_cast<unsigned long>(wxMax(m_maximum, 0))), newMessage);
}

namespace {
// How long an update that shows nothing new may go without letting events through.
const long kQuietUpdateMs = 25;
}

bool QenProgressDialog::ShowsNothingNew(int value, bool reachedMaximum,
                                        const wxString& newMessage) const
{
    if (reachedMaximum || m_inUpdate || !m_gauge || m_state == Finished || m_maximum <= 0)
        return false;
    value = wxMax(0, wxMin(value, m_maximum));
    if ((!newMessage.empty() && newMessage != m_message) || m_sinceShown.Time() >= kQuietUpdateMs)
        return false;
    // The bar's filled width in pixels, as the old and the new value draw it.
    const long long width = wxMax(1, m_gauge->GetClientSize().GetWidth());
    // With a width of 300 and a maximum of 1000, going from 500 to 503 stays at pixel 150, while
    // 504 gives 151. A skipped value is not stored in the gauge, so small steps add up until they
    // show. The long long width keeps the product from overflowing an int.
    return width * value / m_maximum == width * m_gauge->GetValue() / m_maximum;
}

bool QenProgressDialog::CanShowLater(bool reachedMaximum) const
{
    // A cancelled dialog keeps what it showed.
    return !reachedMaximum && !m_inUpdate && m_gauge && m_state != Finished && m_state != Canceled &&
           m_maximum > 0 && m_sinceShown.Time() < kQuietUpdateMs;
}

void QenProgressDialog::SetQuietly(int value, const wxString& newMessage)
{
    value = wxMax(0, wxMin(value, m_maximum));
    m_gauge->SetValue(value);
    m_progressIndicator->SetValue(value);
    if (newMessage.empty() || newMessage == m_message)
        return;
    m_message = newMessage;
    if (wxWindow* text = FindWindow(kMessageTextId))
        text->SetLabel(newMessage);
}

bool QenProgressDialog::DoUpdate(int value, bool reachedMaximum, const wxString& newMessage)
{
    if (ShowsNothingNew(value, reachedMaximum, newMessage))
        return m_state != Canceled;
    // At most a short run of updates passes without a yield: once 25 ms have gone by since the
    // last full update, the next one takes the path below.
    if (CanShowLater(reachedMaximum))
    {
        SetQuietly(value, newMessage);
        return m_state != Canceled;
    }
    m_sinceShown.Start();
    bool result = false;
    if (!BeginUpdate(result))
        return result;

    // Only the maximum itself finishes: a value past it is a caller's miscount, not
    // the end of the work. The bar refuses values outside its range, so it is clamped.
    value = wxMax(0, wxMin(value, m_maximum));
    m_gauge->SetValue(value);
    m_progressIndicator->SetValue(value);
    UpdateMessage(newMessage);

    if (reachedMaximum)
    {
        if (m_state == Finished)
        {
            m_inUpdate = false;
            return true;
        }
        // Set before any yield or wait, so that a click on the button or the close box then closes
        // the dialog instead of cancelling it.
        m_state = Finished;
        EnableClose();
        // A message passed with the last value stays. "Done." goes to the label only, and
        // m_message keeps the previous text.
        if (newMessage.empty())
        {
            if (wxWindow* text = FindWindow(kMessageTextId))
                text->SetLabel(wxGetTranslation("Done."));
        }
        YieldForUi();
        // Waits here until the user closes the dialog. m_inUpdate is still set, so updates
        // arriving meanwhile change nothing.
        if (!(m_progressStyle & PROGRESS_NO_WAIT_AT_END))
            ShowModal();
    }
    else
        DoAfterUpdate();

    Update();
    m_inUpdate = false;
    return m_state != Canceled;
}

// Skips the 25 ms check, so each call that gets past BeginUpdate repaints and, unless yielding is
// off, lets events through.
bool QenProgressDialog::Pulse(const wxString& newMessage)
{
    bool result = false;
    if (!BeginUpdate(result))
        return result;
    m_progressIndicator->Pulse();
    m_gauge->Pulse();
    UpdateMessage(newMessage);
    DoAfterUpdate();
    m_inUpdate = false;
    return m_state != Canceled;
}

void QenProgressDialog::SetRange(int maximum)
{
    if (!m_gauge || maximum <= 0)
        return;
    DoSetRange(maximum, 0);
}

void QenProgressDialog::SetRange(const wxULongLong& maximum)
{
    if (!m_gauge || maximum == 0)
        return;
    unsigned shift = 0;
    const wxULongLong limit(0, static_cast<unsigned long>(INT_MAX));
    // Finds the smallest shift that fits an int: 5,000,000,000 is still too large after one bit
    // and becomes 1,250,000,000 after two. Update shifts its values by the same amount, so
    // 5,000,000,000 still reaches the maximum.
    while ((maximum >> static_cast<int>(shift)) > limit)
        ++shift;
    DoSetRange(static_cast<int>((maximum >> static_cast<int>(shift)).GetValue()), shift);
}

void QenProgressDialog::DoSetRange(int maximum, unsigned shift)
{
    m_maximum = maximum;
    m_rangeShift = shift;
    m_progressIndicator->SetRange(maximum);
    // The value is lowered before the range shrinks, so the gauge never holds a value beyond its
    // range.
    if (m_gauge->GetValue() > maximum)
        m_gauge->SetValue(maximum);
    m_gauge->SetRange(maximum);
}

bool QenProgressDialog::BeginUpdate(bool& result)
{
    // A call from an event handled while this dialog yields changes nothing.
    if (m_inUpdate)
    {
        result = true;
        return false;
    }
    // Set before DoBeforeUpdate because that yields. After a true result the caller has to clear
    // the flag.
    m_inUpdate = true;
    if (!DoBeforeUpdate() || !m_gauge)
    {
        m_inUpdate = false;
        result = false;
        return false;
    }
    return true;
}

bool QenProgressDialog::DoBeforeUpdate()
{
    // User input is let through only here, so a click on Cancel is noticed before the new value is
    // shown. The later yields handle UI events alone.
    if (!(m_progressStyle & PROGRESS_NO_YIELD))
        YieldFor(wxEVT_CATEGORY_UI | wxEVT_CATEGORY_USER_INPUT);
    Update();
    return m_state != Canceled;
}

void QenProgressDialog::DoAfterUpdate()
{
    YieldForUi();
}

void QenProgressDialog::YieldForUi()
{
    if (!(m_progressStyle & PROGRESS_NO_YIELD))
        YieldFor(wxEVT_CATEGORY_UI);
}

void QenProgressDialog::UpdateMessage(const wxString& newMessage)
{
    if (newMessage.empty() || newMessage == m_message)
        return;
    m_message = newMessage;
    if (wxWindow* text = FindWindow(kMessageTextId))
        text->SetLabel(newMessage);
    YieldForUi();
}

void QenProgressDialog::EnableClose()
{
    if (!(m_progressStyle & PROGRESS_CAN_ABORT))
        return;
    EnableWindow(wxID_CANCEL, true);
    SetButtonLabel(wxID_CANCEL, wxGetTranslation("Close"));
}

void QenProgressDialog::MarkCanceled()
{
    // The window stays open: the owner sees false from its next update and deletes the dialog. The
    // disabled button shows that the click was taken.
    m_state = Canceled;
    if (m_progressStyle & PROGRESS_CAN_ABORT)
        EnableWindow(wxID_CANCEL, false);
}

void QenProgressDialog::OnCancel(wxCommandEvent& event)
{
    if (m_state == Finished)
    {
        event.Skip();
        return;
    }
    MarkCanceled();
}

void QenProgressDialog::OnClose(wxCloseEvent& event)
{
    switch (m_state)
    {
    case Finished:
        event.Skip();
        break;
    // The close request is refused where the event allows it, and the work goes on.
    case Uncancelable:
        if (event.CanVeto())
            event.Veto();
        break;
    // Covers Continue and Canceled. The event is not skipped, so the base class does not close the
    // window.
    default:
        MarkCanceled();
        break;
    }
}
