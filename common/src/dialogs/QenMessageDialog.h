#pragma once

#include <wx/msgdlg.h>

// Stand-in for the themed dialogs' button bits and layouts; the dialog work replaces
// this file with the themed message dialog.
enum ButtonsStyle : unsigned
{
    BTN_YES = 0x01,
    BTN_INSTALL_NOW = 0x02,
    BTN_CUSTOM = 0x04,
    BTN_NO = 0x08,
    BTN_CANCEL = 0x10,
    BTN_CLOSE = 0x20
};

enum ButtonsLayout
{
    LAYOUT_BUTTONS_FIRST = 0,
    LAYOUT_FOOTER_FIRST = 1,
    LAYOUT_FOOTER_BETWEEN = 2,
    LAYOUT_CENTRED = 3
};

// Stand-in for the themed message dialog: the toolkit's message box with the message
// and the link lines as its extended text.
class QenMessageDialog : public wxMessageDialog
{
public:
    QenMessageDialog(const wxString& title, const wxString& message, unsigned, int,
                     wxWindow* parent = nullptr)
        : wxMessageDialog(parent, message, title, wxOK | wxCENTRE)
    {
    }

    void SetMessage(const wxString& text) { wxMessageDialog::SetMessage(text); }
    void AddLink(const wxString& label, const wxString& linkText, const wxString&)
    {
        SetExtendedMessage(GetExtendedMessage() + label + linkText + "\n");
    }
};
