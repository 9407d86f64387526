/*
 * Builds a dialog as a vertical stack of banner, content and button row, with fonts and colours
 * from the configuration. Create comes before everything else: it makes the window and its
 * controls, fits the layout and disables the parent's top-level window, which hiding a modeless
 * dialog or destroying it enables again. Texts set later are wrapped to a width limit and the
 * dialog is fitted again. Mouse and keyboard both end in a DialogPlainButton click event, and
 * OnButton makes the id of that button the dialog's return code.
 */
#include "dialogs/QenGenericDialog.h"

#include "config/ApplicationConfig.h"
#include "log/LogHelper.h"
#include "dialogs/DialogPlainButton.h"
#include "dialogs/DialogTheme.h"
#include "dialogs/ImageCache.h"

#include <wx/accel.h>
#include <wx/app.h>
#include <wx/hyperlink.h>
#include <wx/msgdlg.h>
#include <wx/translation.h>
#include <wx/generic/msgdlgg.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>
#include <wx/textwrapper.h>
#include <wx/tokenzr.h>
#include <wx/utils.h>
#include <wx/weakref.h>

#include <vector>

wxIMPLEMENT_CLASS(QenGenericDialog, wxDialog);

// The button ids share one handler, which tells them apart by the event's id. Shift+A reaches
// OnAbout through EVT_MENU because accelerators arrive as menu events.
wxBEGIN_EVENT_TABLE(QenGenericDialog, wxDialog)
    EVT_BUTTON(wxID_CANCEL, QenGenericDialog::OnButton)
    EVT_BUTTON(wxID_YES, QenGenericDialog::OnButton)
    EVT_BUTTON(wxID_NO, QenGenericDialog::OnButton)
    EVT_BUTTON(wxID_CLOSE, QenGenericDialog::OnButton)
    EVT_BUTTON(ID_BTN_INSTALL_NOW, QenGenericDialog::OnButton)
    EVT_BUTTON(ID_BTN_CUSTOM, QenGenericDialog::OnButton)
    EVT_CLOSE(QenGenericDialog::OnClose)
    EVT_MENU(ID_SHOW_ABOUT, QenGenericDialog::OnAbout)
    EVT_CHAR_HOOK(QenGenericDialog::OnCharHook)
wxEND_EVENT_TABLE()

namespace {

const char* const kModule = "QenGenericDialog";
const int kMinClientWidth = 660;
const int kMinClientHeight = 450;
const int kBorder = 20;
const int kGap = 30;
const unsigned kNoButtonBit = 0x40;

struct ButtonKind
{
    unsigned bit;
    int id;
    const char* label;
};

// The order is a priority: FirstSet stops at the first match, so BTN_YES with BTN_CUSTOM shows
// only Yes. wxTRANSLATE merely marks the label for the catalogue; the lookup happens when the
// button is made.
const ButtonKind kLeftButtons[] = {
    {BTN_YES, wxID_YES, wxTRANSLATE("Yes")},
    {BTN_INSTALL_NOW, ID_BTN_INSTALL_NOW, wxTRANSLATE("Install Now")},
    {BTN_CUSTOM, ID_BTN_CUSTOM, wxTRANSLATE("Custom")},
};
const ButtonKind kRightButtons[] = {
    {BTN_NO, wxID_NO, wxTRANSLATE("No")},
    {BTN_CANCEL, wxID_CANCEL, wxTRANSLATE("Cancel")},
    {BTN_CLOSE, wxID_CLOSE, wxTRANSLATE("Close")},
};

// The array is taken by reference so that N, and with it the loop's end, comes from the table.
// Null means that this side has no button.
template <size_t N>
const ButtonKind* FirstSet(const ButtonKind (&kinds)[N], unsigned style)
{
    for (const ButtonKind& kind : kinds)
        if (style & kind.bit)
            return &kind;
    return nullptr;
}

int CountButtonBits(unsigned style)
{
    int count = 0;
    // Each round clears the lowest set bit: 0x45 goes to 0x44, 0x40 and 0, which counts 3, and the
    // test below takes one off for 0x40, leaving 2.
    for (unsigned bits = style; bits; bits &= bits - 1)
        ++count;
    if (style & kNoButtonBit)
        --count;
    return count;
}

// Each wrapped line goes into the result; each start of a new line adds a "\n".
class HardBreakWrapper : public wxTextWrapper
{
public:
    HardBreakWrapper(wxWindow* window, const wxString& text, int widthMax)
    {
        // Wrap calls the two overrides below from within this constructor. That works because the
        // members are already initialised and the object is already a HardBreakWrapper here.
        Wrap(window, text, widthMax);
    }

    const wxString& Wrapped() const { return m_wrapped; }
    // Breaks stand between lines, so two breaks mean three lines and a text without any is one
    // line.
    int LineCount() const { return m_newLines + 1; }

protected:
    void OnOutputLine(const wxString& line) override { m_wrapped += line; }
    void OnNewLine() override
    {
        m_wrapped += '\n';
        ++m_newLines;
    }

private:
    wxString m_wrapped;
    int m_newLines = 0;
};

// Logging is off while a button or close handler runs; restored on every way out.
class LoggingOff
{
public:
    // EnableLogging returns the former state, so nested instances put back what they found instead
    // of switching logging on.
    LoggingOff() : m_was(wxLog::EnableLogging(false)) {}
    ~LoggingOff() { wxLog::EnableLogging(m_was); }

private:
    bool m_was;
};

wxString FooterNoticeText()
{
    const wxString vendor = ApplicationConfig::GetVendorName();
    if (vendor.empty())
        return wxString();
    return wxString::Format(wxGetTranslation("Published by %s"), vendor);
}

void ApplyButtonColours(DialogPlainButton* button, const wxString& group)
{
    const wxColour background = dialog_theme::Colour(group, "background_color", wxSYS_COLOUR_BTNFACE);
    const wxColour clicked =
        dialog_theme::Colour(group, "background_color_clicked", wxSYS_COLOUR_HIGHLIGHT);
    // DrawButton frames the button in its background colour, so this call makes the frame blend
    // with the face. Equal gradient ends below keep the face flat.
    button->SetBackgroundColour(background);
    button->m_bgTopStart = background;
    button->m_bgTopEnd = background;
    button->m_bgBottomStart = background;
    button->m_bgBottomEnd = background;
    button->m_bgClickedTop = clicked;
    button->m_bgClickedBottom = clicked;
    button->m_textColour = dialog_theme::Colour(group, "text_color", wxSYS_COLOUR_BTNTEXT);
    button->m_textColourClicked =
        dialog_theme::Colour(group, "text_color_clicked", wxSYS_COLOUR_BTNTEXT);
}

} // namespace

QenGenericDialog::QenGenericDialog()
    : m_leftButton(nullptr), m_rightButton(nullptr), m_bannerText(nullptr), m_btnsStyle(0),
      m_layoutMode(0), m_mainSizer(nullptr), m_topParent(nullptr),
      m_footerNotice(nullptr), m_aboutShowing(false)
{
    // The flag keeps wxWidgets from choosing this window as the implicit parent of another dialog,
    // which would be destroyed along with it.
    SetExtraStyle(GetExtraStyle() | wxWS_EX_TRANSIENT);
}

QenGenericDialog::~QenGenericDialog()
{
    // A dialog destroyed without being hidden would otherwise leave its parent disabled.
    ReenableOtherWindows();
}

bool QenGenericDialog::Create(const wxString& title, unsigned buttonsStyle, int layoutMode,
                              const wxSize& size, wxWindow* parent)
{
    m_topParent = parent ? wxGetTopLevelParent(parent) : nullptr;
    const long style = wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX;
    if (!wxDialog::Create(GetParentForModalDialog(parent, style), wxID_ANY, title,
                          wxDefaultPosition, size, style, "dialog"))
        return false;

    m_btnsStyle = buttonsStyle;
    m_layoutMode = layoutMode;

    const wxFont defaultFont = dialog_theme::DefaultFont();
    if (defaultFont.IsOk())
        SetOwnFont(defaultFont);
    SetMinClientSize(wxSize(kMinClientWidth, kMinClientHeight));

    SetBackgroundColour(
        dialog_theme::Colour("/assets/content/", "background_color", wxSYS_COLOUR_WINDOW));
    SetOwnForegroundColour(
        dialog_theme::Colour("/assets/content/", "text_color", wxSYS_COLOUR_GRAYTEXT));

    // CreateBanner and CreateDialogButtons add to this sizer themselves, so it has to exist before
    // they run, and their order is the order on screen.
    m_mainSizer = new wxBoxSizer(wxVERTICAL);
    CreateBanner();
    m_mainSizer->Add(0, kGap);

    if (wxSizer* content = CreateContent())
        m_mainSizer->Add(content, 0, wxEXPAND | wxLEFT | wxRIGHT, kBorder);
    m_mainSizer->Add(0, kGap);

    CreateDialogButtons();

    // Fitting needs the finished controls with their final fonts, and centring needs the fitted
    // size.
    SetSizerAndFit(m_mainSizer);
    Centre(wxBOTH);

    wxAcceleratorEntry about(wxACCEL_SHIFT, 'A', ID_SHOW_ABOUT);
    SetAcceleratorTable(wxAcceleratorTable(1, &about));

    // The dialog is not modal yet, so this takes the parent branch. Enabling itself afterwards
    // leaves the dialog usable whatever the disabling did to it.
    DisableOtherWindows();
    Enable();
    return true;
}

wxSizer* QenGenericDialog::CreateContent()
{
    wxBoxSizer* sizer = new wxBoxSizer(wxHORIZONTAL);
    sizer->Add(new wxPanel(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxSIMPLE_BORDER, "panel"));
    return sizer;
}

void QenGenericDialog::CreateBanner()
{
    unsigned long margin = 30;
    // A missing value or one that is not a plain decimal number, such as 12px, gives a margin of
    // 30.
    const wxString* marginValue = ApplicationConfig::FindValue("/assets/banner/", "margin_top_bottom");
    if (!marginValue || !marginValue->ToULong(&margin, 10))
        margin = 30;
    const int marginPixels = static_cast<int>(margin);

    wxPanel* panel = new wxPanel(this, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                                 wxTAB_TRAVERSAL | wxNO_BORDER, "panel");
    const wxColour bannerBackground =
        dialog_theme::Colour("/assets/banner/", "background_color", wxSYS_COLOUR_MENU);
    // The Own variant is not inherited, so the images and the title are given the same colour one
    // by one below.
    panel->SetOwnBackgroundColour(bannerBackground);

    // Left is 0, right is 1; an entry stays null without a configured path or when loading fails,
    // and the row then leaves that side out.
    wxStaticBitmap* images[2] = {nullptr, nullptr};
    const char* const imageKeys[2] = {"image_top_left", "image_top_right"};
    for (int side = 0; side < 2; ++side)
    {
        const wxString path = ApplicationConfig::GetAssetPath("/assets/banner/", imageKeys[side]);
        if (path.empty())
            continue;
        images[side] = CreateStaticBitmap(panel, path, wxBITMAP_TYPE_PNG);
        if (images[side])
            images[side]->SetBackgroundColour(bannerBackground);
    }

    const long align = (images[0] && images[1]) ? wxALIGN_CENTRE_HORIZONTAL : wxALIGN_LEFT;
    m_bannerText = new wxStaticText(panel, wxID_ANY, wxString(), wxDefaultPosition, wxDefaultSize,
                                    wxST_NO_AUTORESIZE | align, "staticText");
    const wxFont titleFont = dialog_theme::Font("/assets/banner/font/");
    m_bannerText->SetFont(titleFont);
    int width = 0;
    int height = 0;
    // The label is still empty, so a sample text sets the title's first size: if it measures 350
    // by 20, the minimum is 400 by 24.
    m_bannerText->GetTextExtent("1234567890abcdefghijklmnBCDEFGH", &width, &height, nullptr,
                                nullptr, &titleFont);
    m_bannerText->SetMinSize(wxSize(wxMax(400, width), height + 4));
    m_bannerText->SetBackgroundColour(bannerBackground);
    m_bannerText->SetForegroundColour(
        dialog_theme::Colour("/assets/banner/", "text_color", wxSYS_COLOUR_MENUTEXT));

    wxBoxSizer* row = new wxBoxSizer(wxHORIZONTAL);
    if (images[0])
        row->Add(images[0], 0, wxALIGN_CENTRE_VERTICAL | wxTOP | wxBOTTOM | wxLEFT, kBorder);
    row->Add(m_bannerText, 1, wxALIGN_CENTRE_VERTICAL | wxALL, kBorder);
    if (images[1])
        row->Add(images[1], 0, wxALIGN_CENTRE_VERTICAL | wxTOP | wxBOTTOM | wxRIGHT, kBorder);

    wxBoxSizer* panelSizer = new wxBoxSizer(wxVERTICAL);
    panelSizer->Add(0, marginPixels);
    // Stretched across the banner: the title's share of the row (and its centring
    // between two images) only takes effect when the row is as wide as the banner.
    panelSizer->Add(row, 0, wxEXPAND);
    panelSizer->Add(0, marginPixels);
    // The banner's minimum lives on its sizer: fitting the panel would replace a
    // minimum set on the window, and one that stays on the window would clip a
    // taller row.
    panelSizer->SetMinSize(wxSize(kMinClientWidth, 2 * marginPixels + 50));
    panel->SetSizerAndFit(panelSizer);

    // The banner is the only item with a proportion, so it takes the height left over by the
    // others.
    m_mainSizer->Add(panel, 1, wxEXPAND);
    m_mainSizer->Layout();
}

wxStaticBitmap* QenGenericDialog::CreateStaticBitmap(wxWindow* parent, const wxString& imagePath,
                                                     wxBitmapType type)
{
    wxBitmap bitmap;
    if (!CommonSingleton<ImageCache>::Instance()->GetBitmap(imagePath, bitmap, type))
        return nullptr;
    wxStaticBitmap* control = new wxStaticBitmap();
    // The toolkit takes a transparent background only before the window exists.
    if (parent->IsTransparentBackgroundSupported())
        control->SetBackgroundStyle(wxBG_STYLE_TRANSPARENT);
    control->Create(parent, wxID_ANY, bitmap, wxDefaultPosition,
                    wxSize(bitmap.GetWidth(), bitmap.GetHeight()), 0, "staticBitmap");
    return control;
}

void QenGenericDialog::CreateDialogButtons()
{
    // One button per side fits the row, so more than two bits end the method before anything is
    // made: no buttons and no notice, while Create carries on.
    const int count = CountButtonBits(m_btnsStyle);
    if (count > 2)
    {
        LogFuncSimple().LogSimple(kModule, wxLOG_Error,
                                  "CreateDialogButtons error in m_btnsStyle: buttons set: %d ... Aborting",
                                  count);
        return;
    }

    const long buttonStyle = wxNO_BORDER | wxFULL_REPAINT_ON_RESIZE;
    if (const ButtonKind* left = FirstSet(kLeftButtons, m_btnsStyle))
        m_leftButton = new DialogPlainButton(this, left->id, wxGetTranslation(left->label),
                                             wxDefaultPosition, wxDefaultSize, buttonStyle);
    if (const ButtonKind* right = FirstSet(kRightButtons, m_btnsStyle))
        m_rightButton = new DialogPlainButton(this, right->id, wxGetTranslation(right->label),
                                              wxDefaultPosition, wxDefaultSize, buttonStyle);

    // The alignment is a creation style and has to be settled before the notice exists, hence a
    // switch ahead of the layout one. Between the buttons, the notice turns to a side that has
    // none and is centred when both exist.
    long noticeAlign = wxALIGN_CENTRE_HORIZONTAL;
    switch (m_layoutMode)
    {
    case LAYOUT_BUTTONS_FIRST:
        noticeAlign = wxALIGN_RIGHT;
        break;
    case LAYOUT_FOOTER_FIRST:
        noticeAlign = wxALIGN_LEFT;
        break;
    case LAYOUT_FOOTER_BETWEEN:
        if (m_leftButton && !m_rightButton)
            noticeAlign = wxALIGN_RIGHT;
        else if (!m_leftButton)
            noticeAlign = wxALIGN_LEFT;
        break;
    default:
        break;
    }

    m_footerNotice = new wxStaticText(this, wxID_ANY, FooterNoticeText(), wxDefaultPosition,
                                      wxDefaultSize, wxST_NO_AUTORESIZE | noticeAlign, "staticText");
    wxFont noticeFont = GetFont();
    noticeFont.SetWeight(wxFONTWEIGHT_NORMAL);
    noticeFont.SetPointSize(9);
    m_footerNotice->SetFont(noticeFont);
    m_footerNotice->SetMinSize(m_footerNotice->GetTextExtent(m_footerNotice->GetLabel()));

    wxBoxSizer* row = new wxBoxSizer(wxHORIZONTAL);
    const int rowFlags = wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM;
    switch (m_layoutMode)
    {
    case LAYOUT_BUTTONS_FIRST:
        if (m_leftButton)
            row->Add(m_leftButton, 0, wxRIGHT, kBorder);
        if (m_rightButton)
            row->Add(m_rightButton, 0, wxRIGHT, kBorder);
        row->Add(m_footerNotice, 1, wxALIGN_CENTRE_VERTICAL);
        m_mainSizer->Add(row, 0, rowFlags, kBorder);
        break;
    case LAYOUT_FOOTER_FIRST:
        row->Add(m_footerNotice, 1, wxALIGN_CENTRE_VERTICAL);
        // With both buttons the left one carries the border on each side, so the right one needs
        // none and the gap stays 20.
        if (m_leftButton)
            row->Add(m_leftButton, 0, m_rightButton ? (wxLEFT | wxRIGHT) : wxLEFT, kBorder);
        if (m_rightButton)
            row->Add(m_rightButton, 0);
        m_mainSizer->Add(row, 0, rowFlags, kBorder);
        break;
    case LAYOUT_FOOTER_BETWEEN:
        if (m_leftButton)
            row->Add(m_leftButton, 0, wxRIGHT, kBorder);
        row->Add(m_footerNotice, 1, wxALIGN_CENTRE_VERTICAL);
        if (m_rightButton)
            row->Add(m_rightButton, 0, wxLEFT, kBorder);
        m_mainSizer->Add(row, 0, rowFlags, kBorder);
        break;
    default:
        // Two equal spacers centre the buttons. A single left button gets no border, as that would
        // push it off the middle.
        row->AddStretchSpacer(1);
        if (m_leftButton)
            row->Add(m_leftButton, 0, m_rightButton ? wxRIGHT : 0, kBorder);
        if (m_rightButton)
            row->Add(m_rightButton, 0);
        row->AddStretchSpacer(1);
        m_mainSizer->Add(row, 0, wxEXPAND | wxLEFT | wxRIGHT, kBorder);
        m_mainSizer->Add(5, 10);
        m_mainSizer->Add(m_footerNotice, 0, wxEXPAND | wxBOTTOM, kBorder);
        break;
    }

    // Set before Create fits the dialog, since each button's best size is measured in its own
    // font.
    const wxFont leftFont = dialog_theme::Font("/assets/button/left/font/");
    const wxFont rightFont = dialog_theme::Font("/assets/button/right/font/");
    if (m_leftButton)
    {
        m_leftButton->SetFont(leftFont);
        ApplyButtonColours(m_leftButton, "/assets/button/left/");
    }
    if (m_rightButton)
    {
        m_rightButton->SetFont(rightFont);
        ApplyButtonColours(m_rightButton, "/assets/button/right/");
    }
}

wxString QenGenericDialog::WrapText(wxWindow* window, const wxString& text, int widthMax,
                                    int& lineCount)
{
    HardBreakWrapper wrapper(window, text, widthMax);
    lineCount = wrapper.LineCount();
    return wrapper.Wrapped();
}

wxSize QenGenericDialog::WrapToWindow(const wxString& text, wxWindow* window, int limit,
                                      wxString& wrapped)
{
    wxString longest;
    wxStringTokenizer lines(text, "\n", wxTOKEN_STRTOK);
    while (lines.HasMoreTokens())
    {
        const wxString line = lines.GetNextToken();
        if (line.length() > longest.length())
            longest = line;
    }

    int width = 0;
    int height = 0;
    int descent = 0;
    window->GetTextExtent(longest, &width, &height, &descent);
    const int wrapWidth = wxMin(width + 4, limit);

    int lineCount = 0;
    wrapped = WrapText(window, text, wrapWidth, lineCount);
    // With height 16, descent 4 and three lines the window gets a minimum height of 60, while the
    // returned size holds the height of one line.
    window->SetMinSize(wxSize(wrapWidth, (height + descent) * lineCount));
    return wxSize(wrapWidth, height);
}

void QenGenericDialog::SetBannerText(const wxString& text)
{
    // An empty text keeps the present title, and before CreateBanner has run there is nothing to
    // set.
    if (!m_bannerText || text.empty() || text == m_bannerText->GetLabel())
        return;
    wxString wrapped;
    WrapToWindow(text, m_bannerText, GetMinClientSize().x + kMinClientWidth, wrapped);
    m_bannerText->SetLabel(wrapped);
    Fit();
}

void QenGenericDialog::EnableButton(unsigned buttonBit, bool enable)
{
    if (!(m_btnsStyle & buttonBit))
        return;
    DialogPlainButton* button = nullptr;
    // The comparison is by equality, so callers pass one bit at a time; a combination selects no
    // button.
    if (buttonBit == BTN_YES || buttonBit == BTN_INSTALL_NOW || buttonBit == BTN_CUSTOM)
        button = m_leftButton;
    else if (buttonBit == BTN_NO || buttonBit == BTN_CANCEL || buttonBit == BTN_CLOSE)
        button = m_rightButton;
    if (button && button->IsEnabled() != enable)
        button->Enable(enable);
}

void QenGenericDialog::EnableWindow(int windowId, bool enable)
{
    wxWindow* window = FindWindow(windowId);
    if (window && window->IsEnabled() != enable)
        window->Enable(enable);
}

void QenGenericDialog::SetButtonLabel(int windowId, const wxString& label)
{
    wxWindow* window = FindWindow(windowId);
    if (!window || window->GetLabel() == label)
        return;
    window->SetLabel(label);
    Refresh();
}

bool QenGenericDialog::Show(bool show)
{
    // The other windows are enabled before this one disappears, so that activation can return to
    // the parent.
    if (!show)
        ReenableOtherWindows();
    return wxDialog::Show(show);
}

int QenGenericDialog::ShowModal()
{
    // Queued, so it runs once the modal loop has shown the window.
    CallAfter([this] {
        // The queued call is dropped if the dialog is destroyed first, and a disabled button is
        // passed over.
        if (DialogPlainButton* first = FirstButton())
            if (first->IsEnabled())
                first->SetFocus();
    });
    return wxDialog::ShowModal();
}

void QenGenericDialog::Update()
{
    wxDialog::Update();
}

void QenGenericDialog::EndWithCode(int code)
{
    // EndModal is valid only inside a modal loop. A modeless dialog keeps the code for
    // GetReturnCode and is hidden, not destroyed.
    if (IsModal())
        EndModal(code);
    else
    {
        SetReturnCode(code);
        Show(false);
    }
}

bool QenGenericDialog::SetWrappedText(int windowId, const wxString& text, int limit,
                                      wxString& stored, wxSize* measured)
{
    if (text.empty() || text == stored)
        return false;
    wxWindow* window = FindWindow(windowId);
    if (!window)
        return false;
    // The stored text is written only once the window is found, so a call with an unknown id
    // leaves it alone.
    const wxSize size = WrapToWindow(text, window, limit, stored);
    if (measured)
        *measured = size;
    window->SetLabel(stored);
    Fit();
    return true;
}

void QenGenericDialog::OnButton(wxCommandEvent& event)
{
    LoggingOff quiet;
    // ShowModal thus returns wxID_YES after Yes, for instance.
    EndWithCode(event.GetId());
    event.Skip();
}

void QenGenericDialog::OnClose(wxCloseEvent& event)
{
    LoggingOff quiet;
    event.Skip();
}

void QenGenericDialog::OnAbout(wxCommandEvent&)
{
    // Shift+A again while the box is open must not stack a second one.
    if (m_aboutShowing)
        return;
    const wxString text = wxString::Format("\t %s \n\t Version: %s \t\n\t Publisher: %s\t\n",
                                           ApplicationConfig::GetAppName(),
                                           ApplicationConfig::GetVersion(),
                                           ApplicationConfig::GetVendorName());
    wxGenericMessageDialog about(this, text, "About Dialog",
                                 wxOK | wxICON_INFORMATION | wxCENTRE | wxSTAY_ON_TOP);

    // Queued work (a step finishing, a thread reporting) could delete this dialog
    // under the About box; it waits until the box is closed.
    wxWeakRef<QenGenericDialog> self(this);
    const bool suspend = wxTheApp != nullptr;
    if (suspend)
        wxTheApp->SuspendProcessingOfPendingEvents();
    m_aboutShowing = true;
    about.ShowModal();
    if (suspend)
        wxTheApp->ResumeProcessingOfPendingEvents();
    // The weak reference turns null when its window is destroyed, so the flag is not written into
    // a dead dialog.
    if (self)
        m_aboutShowing = false;
}

wxWindowList QenGenericDialog::FocusStops() const
{
    wxWindowList stops;
    for (wxWindow* child : GetChildren())
    {
        // The banner is decoration: a panel with nothing to focus would take the
        // focus itself and show it nowhere.
        if (wxDynamicCast(child, wxPanel) || child->IsTopLevel())
            continue;
        // The list keeps creation order, which puts the content's controls ahead of the buttons.
        if (child->IsShown() && child->IsEnabled() && child->AcceptsFocusFromKeyboard())
            stops.push_back(child);
    }
    return stops;
}

void QenGenericDialog::MoveFocus(bool forward)
{
    const wxWindowList stops = FocusStops();
    if (stops.empty())
        return;
    std::vector<wxWindow*> order(stops.begin(), stops.end());
    const wxWindow* focus = FindFocus();
    size_t current = order.size();
    // A control made of several windows may hold the focus in an inner one, so descendants count
    // as the stop itself.
    for (size_t i = 0; i < order.size(); ++i)
        if (focus && (focus == order[i] || order[i]->IsDescendant(const_cast<wxWindow*>(focus))))
            current = i;
    // Among three stops, back from 0 is (0 + 3 - 1) % 3 = 2 and forward from 2 is 0. With the
    // focus elsewhere, Tab starts at the first and Shift+Tab at the last.
    size_t next = 0;
    if (current == order.size())
        next = forward ? 0 : order.size() - 1;
    else
        next = forward ? (current + 1) % order.size() : (current + order.size() - 1) % order.size();
    order[next]->SetFocus();
}

DialogPlainButton* QenGenericDialog::FocusedButton() const
{
    const wxWindow* focus = FindFocus();
    if (focus && (focus == m_leftButton || focus == m_rightButton))
        return static_cast<DialogPlainButton*>(const_cast<wxWindow*>(focus));
    return nullptr;
}

void QenGenericDialog::PressIfUsable(DialogPlainButton* button)
{
    // Click itself tests neither state, so the keyboard path does it here.
    if (button && button->IsShown() && button->IsEnabled())
        button->Click();
}

// The char hook sees a key before the focused control does; a key handled here goes no further,
// and Skip passes it on.
void QenGenericDialog::OnCharHook(wxKeyEvent& event)
{
    const int key = event.GetKeyCode();
    const int modifiers = event.GetModifiers();
    if (key == WXK_TAB && (modifiers == wxMOD_NONE || modifiers == wxMOD_SHIFT))
    {
        MoveFocus(modifiers == wxMOD_NONE);
        return;
    }
    // This also lets Shift+A through to the accelerator table.
    if (modifiers != wxMOD_NONE)
    {
        event.Skip();
        return;
    }
    switch (key)
    {
    case WXK_ESCAPE:
        // The right button is the negative answer: No, Cancel or Close. Without
        // one (a progress dialog that cannot be cancelled) Escape does nothing.
        PressIfUsable(m_rightButton);
        return;
    case WXK_RETURN:
    case WXK_NUMPAD_ENTER:
    case WXK_SPACE:
    {
        // A focused button answers for itself; a focused link opens on Return.
        const wxWindow* focus = FindFocus();
        // Space is left to the control in every case; Return presses FirstButton when neither a
        // button nor a link has the focus.
        if (FocusedButton() || (focus && wxDynamicCast(focus, wxHyperlinkCtrl)) || key == WXK_SPACE)
        {
            event.Skip();
            return;
        }
        PressIfUsable(FirstButton());
        return;
    }
    default:
        event.Skip();
        return;
    }
}

void QenGenericDialog::DisableOtherWindows()
{
    // wxWindowDisabler disables the other top-level windows and enables them again when destroyed;
    // a modeless dialog blocks just its parent.
    if (IsModal())
        m_windowDisabler.reset(new wxWindowDisabler(this));
    else if (m_topParent)
        m_topParent->Disable();
}

// Hiding and destruction both come here; a second run finds an empty pointer or an enabled parent
// and changes nothing.
void QenGenericDialog::ReenableOtherWindows()
{
    if (IsModal())
    {
        m_windowDisabler.reset();
    }
    else if (m_topParent)
        m_topParent->Enable();
}
