/*
 * Shows a wrapped message, with optional link rows under it, between the banner and the buttons of
 * the generic dialog. The constructor stores the message before it calls Create, and CreateContent
 * keeps its sizer so that AddLink can append rows later. A button listed in the event table ends
 * the dialog with its own id.
 */
#include "dialogs/QenMessageDialog.h"

#include "log/LogHelper.h"
#include "dialogs/ContentText.h"
#include "dialogs/DialogTheme.h"
#include "dialogs/LinkTarget.h"

#include <wx/hyperlink.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

wxIMPLEMENT_CLASS(QenMessageDialog, QenGenericDialog);

wxBEGIN_EVENT_TABLE(QenMessageDialog, QenGenericDialog)
    EVT_BUTTON(wxID_CANCEL, QenMessageDialog::OnButton)
    EVT_BUTTON(wxID_YES, QenMessageDialog::OnButton)
    EVT_BUTTON(wxID_NO, QenMessageDialog::OnButton)
    EVT_BUTTON(wxID_CLOSE, QenMessageDialog::OnButton)
    EVT_BUTTON(ID_BTN_INSTALL_NOW, QenMessageDialog::OnButton)
    EVT_BUTTON(ID_BTN_CUSTOM, QenMessageDialog::OnButton)
    EVT_CLOSE(QenMessageDialog::OnClose)
wxEND_EVENT_TABLE()

namespace {
const wxWindowID kMessageTextId = wxNewId();
const int kWrapAllowance = 660;
} // namespace

wxWindowID QenMessageDialog::MessageTextId()
{
    return kMessageTextId;
}

// During Create the virtual CreateContent already resolves to this class, and it reads m_message,
// so the message must be set first. A failed Create is only logged.
QenMessageDialog::QenMessageDialog(const wxString& title, const wxString& message,
                                   unsigned buttonsStyle, int layoutMode, wxWindow* parent)
    : m_message(message), m_contentSizer(nullptr)
{
    if (Create(title, buttonsStyle, layoutMode, wxDefaultSize, parent))
        Update();
    else
        LogFuncSimple().LogSimple("QenMessageDialog", wxLOG_Error,
                                  "QenGenericDialog calling Create returned error");
}

wxSizer* QenMessageDialog::CreateContent()
{
    m_contentFont = dialog_theme::Font("/assets/content/font/");
    m_contentColour = dialog_theme::ContentColour();
    m_contentSizer = new wxBoxSizer(wxVERTICAL);

    wxStaticText* text =
        content_text::Create(this, kMessageTextId, "Lorem Ipsum", m_contentFont, m_contentColour);
    if (!m_message.empty())
    {
        // From here m_message holds the wrapped text. A minimum client width of 400 gives a limit
        // of 400 + 660 = 1060.
        WrapToWindow(m_message, text, GetMinClientSize().x + kWrapAllowance, m_message);
        text->SetLabel(m_message);
    }
    else
    {
        const wxSize extent = content_text::AlphabetExtent(text, m_contentFont);
        text->SetMinSize(wxSize(extent.x, extent.y + 4));
    }
    m_contentSizer->Add(text, 0, wxEXPAND);
    return m_contentSizer;
}

void QenMessageDialog::SetMessage(const wxString& text)
{
    SetWrappedText(kMessageTextId, text, GetMinClientSize().x + kWrapAllowance, m_message);
}

void QenMessageDialog::AddLink(const wxString& label, const wxString& linkText, const wxString& url)
{
    if (!m_contentSizer)
        return;
    wxBoxSizer* row = new wxBoxSizer(wxHORIZONTAL);
    // Both parts need a url: without one the row stays empty, and with a url but no link text only
    // the label is made.
    if (!label.empty() && !url.empty())
        row->Add(content_text::Create(this, wxID_ANY, label, m_contentFont, m_contentColour));
    if (!linkText.empty() && !url.empty())
    {
        wxHyperlinkCtrl* link =
            new wxHyperlinkCtrl(this, wxID_ANY, linkText, url, wxDefaultPosition, wxDefaultSize,
                                wxHL_CONTEXTMENU | wxHL_ALIGN_LEFT | wxNO_BORDER, "hyperlink");
        link->SetFont(m_contentFont);
        // Links get automatic ids, so the event table cannot name them and each control is bound
        // here.
        link->Bind(wxEVT_HYPERLINK, &QenMessageDialog::OnHyperlink, this);
        row->Add(link);
    }
    m_contentSizer->Add(row);
    Fit();
}

void QenMessageDialog::OnHyperlink(wxHyperlinkEvent& event)
{
    // Skipping the event lets the hyperlink control go on and open the url in the default browser.
    if (!link_target::OpenLocal(link_target::LocalPath(event.GetURL())))
        event.Skip();
}

void QenMessageDialog::OnButton(wxCommandEvent& event)
{
    EndDialog(event.GetId());
}

void QenMessageDialog::OnClose(wxCloseEvent&)
{
    // This is the code of the Close button too, so a caller cannot tell the two apart.
    EndDialog(wxID_CLOSE);
}

void QenMessageDialog::EndDialog(int code)
{
    EndWithCode(code);
}
