/*
 * Paints a two-part coloured face with a centred label and turns mouse and keyboard input into
 * wxEVT_BUTTON events. The mouse capture is the pressed state: a left press takes it and repaints,
 * and the release gives it up and goes through Click, which Space and Return also use. Colours and
 * label are read at paint time, so code that changes a colour field must have the window
 * repainted, while SetLabel does that itself. InitColours has to run before Create, which takes
 * the window colours from those fields.
 */
#include "dialogs/DialogPlainButton.h"

#include <wx/dcbuffer.h>
#include <wx/settings.h>
#include <wx/weakref.h>

namespace {

// Distance of the focus outline from the button's edge.
const int kFocusInset = 3;

// One half of the face: a downward gradient, or solid while pressed.
void FillHalf(wxDC& dc, const wxRect& rect, bool pressed, const wxColour& start,
              const wxColour& end, const wxColour& clicked)
{
    if (!pressed)
    {
        dc.GradientFillLinear(rect, start, end, wxDOWN);
        return;
    }
    // The rectangle's outline is drawn with the pen, so it takes the fill colour too; another pen
    // would leave a line around each half.
    dc.SetPen(wxPen(clicked, 1, wxPENSTYLE_SOLID));
    dc.SetBrush(wxBrush(clicked, wxBRUSHSTYLE_SOLID));
    dc.DrawRectangle(rect);
}

} // namespace

wxIMPLEMENT_DYNAMIC_CLASS(DialogPlainButton, wxWindow);

wxBEGIN_EVENT_TABLE(DialogPlainButton, wxWindow)
    EVT_SIZE(DialogPlainButton::OnSize)
    EVT_PAINT(DialogPlainButton::OnPaint)
    EVT_ERASE_BACKGROUND(DialogPlainButton::OnEraseBackground)
    EVT_LEFT_DOWN(DialogPlainButton::OnLeftDown)
    EVT_LEFT_UP(DialogPlainButton::OnLeftUp)
    EVT_MOTION(DialogPlainButton::OnMotion)
    EVT_LEAVE_WINDOW(DialogPlainButton::OnLeaveWindow)
    EVT_MOUSE_CAPTURE_LOST(DialogPlainButton::OnCaptureLost)
    EVT_KEY_DOWN(DialogPlainButton::OnKeyDown)
    EVT_SET_FOCUS(DialogPlainButton::OnFocusChange)
    EVT_KILL_FOCUS(DialogPlainButton::OnFocusChange)
wxEND_EVENT_TABLE()

DialogPlainButton::DialogPlainButton()
{
    InitColours();
}

DialogPlainButton::DialogPlainButton(wxWindow* parent, wxWindowID id, const wxString& label,
                                     const wxPoint& pos, const wxSize& size, long style)
{
    InitColours();
    Create(parent, id, label, pos, size, style);
}

DialogPlainButton::~DialogPlainButton()
{
    // A button deleted while pressed must not stay on the toolkit's capture stack.
    if (HasCapture())
        ReleaseMouse();
}

bool DialogPlainButton::Create(wxWindow* parent, wxWindowID id, const wxString& label,
                               const wxPoint& pos, const wxSize& size, long style)
{
    wxWindow::Create(parent, id, pos, size, style, "panel");
    SetForegroundColour(m_bgTopStart);
    SetBackgroundColour(m_bgTopStart);
    SetFont(wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT));
    m_label = label;
    return true;
}

void DialogPlainButton::InitColours()
{
    m_bgTopStart = wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE);
    m_bgTopEnd = m_bgTopStart;
    m_bgBottomStart = m_bgTopStart;
    m_bgBottomEnd = m_bgTopStart;
    m_bgClickedTop = wxSystemSettings::GetColour(wxSYS_COLOUR_BTNHIGHLIGHT);
    m_bgClickedBottom = m_bgClickedTop;
    m_textColour = wxSystemSettings::GetColour(wxSYS_COLOUR_BTNTEXT);
    m_textColourClicked = wxSystemSettings::GetColour(wxSYS_COLOUR_HIGHLIGHTTEXT);
    m_handCursorSet = false;
}

wxString DialogPlainButton::GetLabel() const
{
    return m_label;
}

void DialogPlainButton::SetLabel(const wxString& label)
{
    if (label == m_label)
        return;
    m_label = label;
    // wxWidgets caches the best size, so it is dropped here for the next layout to measure the new
    // label.
    InvalidateBestSize();
    Refresh();
}

wxSize DialogPlainButton::DoGetBestSize() const
{
    int width = 0;
    int height = 0;
    GetTextExtent(m_label, &width, &height);
    // Padding is 90 across and 15 down: a label of 50 by 16 gives 140 by 31, and a text 3 high is
    // raised from 18 to the floor of 20.
    return wxSize(wxMax(width + 90, 40), wxMax(height + 15, 20));
}

void DialogPlainButton::OnPaint(wxPaintEvent&)
{
    wxBufferedPaintDC dc(this, wxBUFFER_CLIENT_AREA);
    DrawButton(dc, HasCapture());
}

void DialogPlainButton::DrawButton(wxDC& dc, bool pressed)
{
    const wxPoint origin = GetClientAreaOrigin();
    const wxSize size = GetClientSize();
    wxRect labelRect(origin, size);
    wxRect fill = labelRect;

    // With a height of 30 the halves are rows 0 to 14 and 15 to 29; pressed, both are one row
    // taller and the second starts at 16, its overhang clipped by the window.
    fill.height = size.y / 2 + (pressed ? 1 : 0);
    FillHalf(dc, fill, pressed, m_bgTopStart, m_bgTopEnd, m_bgClickedTop);
    fill.y = origin.y + size.y / 2 + (pressed ? 1 : 0);
    FillHalf(dc, fill, pressed, m_bgBottomStart, m_bgBottomEnd, m_bgClickedBottom);

    // The unfilled frame comes after the faces, or they would cover it. At an odd height such as
    // 31 the normal halves end at row 29 and this frame covers row 30.
    dc.SetPen(wxPen(GetBackgroundColour(), 1, wxPENSTYLE_SOLID));
    dc.SetBrush(*wxTRANSPARENT_BRUSH);
    dc.DrawRectangle(0, 0, size.x, size.y);

    dc.SetFont(GetFont());
    if (pressed)
    {
        labelRect.Offset(1, 1);
        dc.SetTextForeground(m_textColourClicked);
    }
    else
        dc.SetTextForeground(m_textColour);
    dc.DrawLabel(m_label, wxNullBitmap, labelRect, wxALIGN_CENTER);

    // Self-drawn, so the focus gets no native mark: a thin outline inside the frame,
    // in the label's colour, so it reads on any configured background.
    if (HasFocus() && size.x > 2 * kFocusInset && size.y > 2 * kFocusInset)
    {
        dc.SetPen(wxPen(pressed ? m_textColourClicked : m_textColour, 1, wxPENSTYLE_SOLID));
        dc.SetBrush(*wxTRANSPARENT_BRUSH);
        dc.DrawRectangle(kFocusInset, kFocusInset, size.x - 2 * kFocusInset,
                         size.y - 2 * kFocusInset);
    }
}

// Without Skip the default erase does not run, which avoids flicker; DrawButton covers the whole
// client area instead.
void DialogPlainButton::OnEraseBackground(wxEraseEvent&)
{
}

void DialogPlainButton::OnSize(wxSizeEvent&)
{
    Refresh(true);
}

void DialogPlainButton::OnLeftDown(wxMouseEvent&)
{
    if (HasCapture())
        return;
    CaptureMouse();
    Refresh();
}

void DialogPlainButton::OnLeftUp(wxMouseEvent&)
{
    // A release whose press began elsewhere, or whose capture was lost meanwhile, is no click.
    if (!HasCapture())
        return;
    // The capture goes first, so a handler that opens another window does not run with the mouse
    // still held here.
    ReleaseMouse();
    Click();
}

void DialogPlainButton::Click()
{
    wxCommandEvent click(wxEVT_BUTTON, GetId());
    click.SetEventObject(this);
    // The handler may close or delete the dialog; only touch the button while it lives.
    wxWeakRef<DialogPlainButton> self(this);
    GetEventHandler()->ProcessEvent(click);
    if (self)
        Refresh();
}

void DialogPlainButton::OnKeyDown(wxKeyEvent& event)
{
    const int key = event.GetKeyCode();
    const bool activates = key == WXK_SPACE || key == WXK_RETURN || key == WXK_NUMPAD_ENTER;
    if (!activates || event.HasAnyModifiers() || !IsEnabled())
    {
        event.Skip();
        return;
    }
    // Nothing may touch the button after this call, as the handler may have deleted it.
    Click();
}

void DialogPlainButton::OnFocusChange(wxFocusEvent& event)
{
    Refresh();
    event.Skip();
}

void DialogPlainButton::OnMotion(wxMouseEvent& event)
{
    // While the button holds the capture, motion also comes from outside its area; the flag keeps
    // SetCursor from running at each move inside.
    if (HitTest(event.GetPosition()) == wxHT_WINDOW_INSIDE)
    {
        if (!m_handCursorSet)
        {
            SetCursor(wxCursor(wxCURSOR_HAND));
            m_handCursorSet = true;
        }
    }
    else if (m_handCursorSet)
        m_handCursorSet = false;
}

void DialogPlainButton::OnLeaveWindow(wxMouseEvent&)
{
}

void DialogPlainButton::OnCaptureLost(wxMouseCaptureLostEvent&)
{
    // The press is over without a release on us: back to the normal look, no click.
    Refresh();
}
