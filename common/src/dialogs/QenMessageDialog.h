#pragma once

#include "dialogs/QenGenericDialog.h"

#include <wx/colour.h>
#include <wx/font.h>

class wxHyperlinkEvent;

// Modal themed dialog with a wrapped message and optional lines of a label and a
// link. ShowModal returns the id of the button that ended it, wxID_CLOSE when the
// window was closed.
class QenMessageDialog : public QenGenericDialog
{
public:
    QenMessageDialog(const wxString& title, const wxString& message, unsigned buttonsStyle,
                     int layoutMode, wxWindow* parent = nullptr);

    void SetMessage(const wxString& text);
    void AddLink(const wxString& label, const wxString& linkText, const wxString& url);

    wxSizer* CreateContent() override;

    // Window id of the message text of every message dialog.
    static wxWindowID MessageTextId();

protected:
    void OnHyperlink(wxHyperlinkEvent& event);
    void OnButton(wxCommandEvent& event);
    void OnClose(wxCloseEvent& event);
    void EndDialog(int code);

private:
    wxString m_message;
    wxFont m_contentFont;
    wxColour m_contentColour;
    wxSizer* m_contentSizer;

    wxDECLARE_CLASS(QenMessageDialog);
    wxDECLARE_EVENT_TABLE();
};
