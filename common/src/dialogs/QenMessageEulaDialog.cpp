/*
 * Builds the agreement dialog from a wrapped message, a wrapped lower text and a read-only text
 * box that takes the spare height. The constructor stores the three texts before Create, because
 * CreateContent reads them to fill the controls. Later changes find the controls again by window
 * id, and the members keep the current texts for comparison. Buttons and the window's close box
 * all end in EndWithCode.
 */
#include "dialogs/QenMessageEulaDialog.h"

#include "log/LogHelper.h"
#include "dialogs/ContentText.h"
#include "dialogs/DialogTheme.h"

#include <wx/convauto.h>
#include <wx/ffile.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

wxIMPLEMENT_CLASS(QenMessageEulaDialog, QenGenericDialog);

wxBEGIN_EVENT_TABLE(QenMessageEulaDialog, QenGenericDialog)
    EVT_BUTTON(wxID_CANCEL, QenMessageEulaDialog::OnButton)
    EVT_BUTTON(wxID_YES, QenMessageEulaDialog::OnButton)
    EVT_BUTTON(wxID_NO, QenMessageEulaDialog::OnButton)
    EVT_BUTTON(wxID_CLOSE, QenMessageEulaDialog::OnButton)
    EVT_BUTTON(ID_BTN_INSTALL_NOW, QenMessageEulaDialog::OnButton)
    EVT_BUTTON(ID_BTN_CUSTOM, QenMessageEulaDialog::OnButton)
    EVT_CLOSE(QenMessageEulaDialog::OnClose)
wxEND_EVENT_TABLE()

namespace {
// The two ids after it are used too, without reserving them: they only need to be
// unique inside one dialog.
const wxWindowID kBaseId = wxNewId();
const int kWrapAllowance = 660;
const char* const kPlaceholderEula = "Lorem Ipsum\nLorem Ipsum\nLorem Ipsum\nLorem Ipsum";
} // namespace

wxWindowID QenMessageEulaDialog::MessageTextId()
{
    return kBaseId;
}

wxWindowID QenMessageEulaDialog::LowerTextId()
{
    return kBaseId + 1;
}

wxWindowID QenMessageEulaDialog::EulaTextId()
{
    return kBaseId + 2;
}

QenMessageEulaDialog::QenMessageEulaDialog(const wxString& title, const wxString& message,
                                           const wxString& lowerText, const wxString& eulaText,
                                           unsigned buttonsStyle, int layoutMode, wxWindow* parent)
    : m_eulaText(eulaText), m_lowerText(lowerText), m_message(message)
{
    if (Create(title, buttonsStyle, layoutMode, wxDefaultSize, parent))
        Update();
    else
        LogFuncSimple().LogSimple("QenMessageEulaDialog", wxLOG_Error,
                                  "QenGenericDialog calling Create returned error");
}

wxSizer* QenMessageEulaDialog::CreateContent()
{
    const wxFont font = dialog_theme::Font("/assets/content/font/");
    const wxColour colour = dialog_theme::ContentColour();
    const wxSize extent = content_text::AlphabetExtent(this, font);
    const int limit = GetMinClientSize().x + kWrapAllowance;
    wxBoxSizer* sizer = new wxBoxSizer(wxVERTICAL);

    wxStaticText* message = content_text::Create(this, MessageTextId(), "Lorem Ipsum", font, colour);
    if (!m_message.empty())
    {
        // The returned pair is the wrap width and the line height, not the size of the whole text.
        // Its width is used again below when there is no lower text.
        m_messageSize = WrapToWindow(m_message, message, limit, m_message);
        message->SetLabel(m_message);
    }
    else
    {
        // Gives the lower text a usable width even when there is no message.
        m_messageSize = extent;
        message->SetMinSize(wxSize(extent.x, extent.y + 4));
    }
    sizer->Add(message, 0, wxEXPAND);
    // A message that ends in a newline already leaves space below it, so the 15-pixel gap is added
    // only to one that does not.
    if (!m_message.empty() && !m_message.EndsWith("\n"))
        sizer->Add(0, 15);

    wxStaticText* lower = content_text::Create(this, LowerTextId(), "Lorem Ipsum", font, colour);
    if (!m_lowerText.empty())
    {
        WrapToWindow(m_lowerText, lower, limit, m_lowerText);
        lower->SetLabel(m_lowerText);
    }
    else
        lower->SetMinSize(wxSize(m_messageSize.x, extent.y + 4));
    sizer->Add(lower, 0, wxEXPAND | wxBOTTOM, 10);

    const wxFont eulaFont = dialog_theme::Font("/assets/content/eula/font/");
    const wxSize eulaExtent = content_text::AlphabetExtent(this, eulaFont);
    // The placeholder goes into the control only. m_eulaText stays empty, so the first real text
    // given to SetEulaText always counts as a change.
    wxTextCtrl* eula = new wxTextCtrl(this, EulaTextId(), m_eulaText.empty() ? wxString(kPlaceholderEula) : m_eulaText,
                                      wxDefaultPosition, wxDefaultSize, wxTE_MULTILINE | wxTE_READONLY,
                                      wxDefaultValidator, "text");
    eula->SetFont(eulaFont);
    // Room for about fifteen lines: a line height of 14 gives a minimum height of 210. Longer
    // agreements scroll.
    eula->SetMinSize(wxSize(eulaExtent.x, 15 * eulaExtent.y));
    eula->SetForegroundColour(colour);
    // The only item with a proportion, so extra height goes to the agreement and not to the texts
    // above it.
    sizer->Add(eula, 1, wxEXPAND);
    return sizer;
}

void QenMessageEulaDialog::SetMessage(const wxString& text)
{
    SetWrappedText(MessageTextId(), text, GetMinClientSize().x, m_message, &m_messageSize);
}

void QenMessageEulaDialog::SetEulaText(const wxString& text)
{
    if (text.empty() || text == m_eulaText)
        return;
    // Stored before the lookup, so the member changes even when the box does not exist.
    m_eulaText = text;
    if (wxTextCtrl* eula = wxDynamicCast(FindWindow(EulaTextId()), wxTextCtrl))
    {
        eula->SetValue(text);
        Fit();
    }
}

// Unlike SetEulaText, this shows whatever was read without comparing it with the current text. If
// the file cannot be opened or read, the box and m_eulaText keep their old content and the result
// is false.
bool QenMessageEulaDialog::LoadEulaFromFile(const wxString& path)
{
    wxTextCtrl* eula = wxDynamicCast(FindWindow(EulaTextId()), wxTextCtrl);
    if (path.empty() || !eula)
        return false;

    bool shown = false;
    wxFFile file(path, "r");
    wxString text;
    // wxConvAuto takes the encoding from a byte order mark and tries UTF-8 when there is none.
    if (file.IsOpened() && file.ReadAll(&text, wxConvAuto()))
    {
        // Turns CR LF line ends into plain LF: "a\r\nb" becomes "a\nb".
        text.Replace("\r", wxString());
        m_eulaText = text;
        eula->SetValue(text);
        shown = true;
    }
    Fit();
    return shown;
}

void QenMessageEulaDialog::OnButton(wxCommandEvent& event)
{
    EndDialog(event.GetId());
}

void QenMessageEulaDialog::OnClose(wxCloseEvent&)
{
    EndDialog(wxID_CLOSE);
}

void QenMessageEulaDialog::EndDialog(int code)
{
    EndWithCode(code);
}
