#pragma once

#include <wx/colour.h>
#include <wx/window.h>

class wxDC;

// Flat, owner-drawn button of the themed dialogs. It is a plain window, not a native
// button, so it looks the same everywhere and takes its colours from the dialog.
class DialogPlainButton : public wxWindow
{
public:
    DialogPlainButton();
    DialogPlainButton(wxWindow* parent, wxWindowID id, const wxString& label,
                      const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize,
                      long style = 0);
    ~DialogPlainButton() override;

    bool Create(wxWindow* parent, wxWindowID id, const wxString& label,
                const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize,
                long style = 0);

    void InitColours();

    wxString GetLabel() const override;
    void SetLabel(const wxString& label) override;

    // Pressed means: this button holds the mouse capture.
    bool IsPressed() const { return HasCapture(); }

    // Sends the button's click event, as a press and release of the mouse does.
    void Click();

    // Assigned by the owning dialog; take effect at the next paint.
    wxColour m_bgTopStart;
    wxColour m_bgTopEnd;
    wxColour m_bgBottomStart;
    wxColour m_bgBottomEnd;
    wxColour m_bgClickedTop;
    wxColour m_bgClickedBottom;
    wxColour m_textColour;
    wxColour m_textColourClicked;

    bool HandCursorSet() const { return m_handCursorSet; }

    // Draws the whole client area in the pressed or the normal look, with the focus
    // mark while the button has the keyboard focus.
    void DrawButton(wxDC& dc, bool pressed);

protected:
    wxSize DoGetBestSize() const override;

private:
    void OnSize(wxSizeEvent& event);
    void OnPaint(wxPaintEvent& event);
    void OnEraseBackground(wxEraseEvent& event);
    void OnLeftDown(wxMouseEvent& event);
    void OnLeftUp(wxMouseEvent& event);
    void OnMotion(wxMouseEvent& event);
    void OnLeaveWindow(wxMouseEvent& event);
    void OnCaptureLost(wxMouseCaptureLostEvent& event);
    void OnKeyDown(wxKeyEvent& event);
    void OnFocusChange(wxFocusEvent& event);

    wxString m_label;
    bool m_handCursorSet;

    wxDECLARE_DYNAMIC_CLASS(DialogPlainButton);
    wxDECLARE_EVENT_TABLE();
};
