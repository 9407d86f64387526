#pragma once

#include "dialogs/QenGenericDialog.h"

// Modal themed dialog asking to accept the licence agreement: a message, a text
// below it and a read-only scrolling box with the agreement. ShowModal returns the
// id of the button that ended it, wxID_CLOSE when the window was closed.
class QenMessageEulaDialog : public QenGenericDialog
{
public:
    QenMessageEulaDialog(const wxString& title, const wxString& message, const wxString& lowerText,
                         const wxString& eulaText, unsigned buttonsStyle, int layoutMode,
                         wxWindow* parent = nullptr);

    void SetMessage(const wxString& text);
    void SetEulaText(const wxString& text);
    // True when the file was read and is shown.
    bool LoadEulaFromFile(const wxString& path);

    wxSizer* CreateContent() override;

    // Window ids of the message, the lower text and the agreement box.
    static wxWindowID MessageTextId();
    static wxWindowID LowerTextId();
    static wxWindowID EulaTextId();

protected:
    void OnButton(wxCommandEvent& event);
    void OnClose(wxCloseEvent& event);
    void EndDialog(int code);

private:
    wxString m_eulaText;
    wxString m_lowerText;
    wxString m_message;
    wxSize m_messageSize;

    wxDECLARE_CLASS(QenMessageEulaDialog);
    wxDECLARE_EVENT_TABLE();
};
