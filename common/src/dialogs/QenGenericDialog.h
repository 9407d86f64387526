#pragma once

#include <wx/dialog.h>

#include <memory>

class DialogPlainButton;
class wxStaticBitmap;
class wxStaticText;
class wxWindowDisabler;

// Button bits of a themed dialog; at most one left and one right button, and within
// a side the first bit set wins. 0x40 is accepted and makes nothing.
enum ButtonsStyle : unsigned
{
    BTN_YES = 0x01,
    BTN_INSTALL_NOW = 0x02,
    BTN_CUSTOM = 0x04,
    BTN_NO = 0x08,
    BTN_CANCEL = 0x10,
    BTN_CLOSE = 0x20,
};

// How the button row places the buttons and the publisher notice; any value above
// LAYOUT_FOOTER_BETWEEN is LAYOUT_CENTRED.
enum ButtonsLayout
{
    LAYOUT_BUTTONS_FIRST = 0,
    LAYOUT_FOOTER_FIRST = 1,
    LAYOUT_FOOTER_BETWEEN = 2,
    LAYOUT_CENTRED = 3,
};

enum
{
    ID_BTN_INSTALL_NOW = 5999,
    ID_BTN_CUSTOM = 6000,
    ID_SHOW_ABOUT = 6001,
};

// Frame of every installer dialog: a banner (optional image at each side, a title),
// the content built by the subclass, and a button row with the publisher notice.
// Colours, fonts and images come from the configuration's "/assets/" groups.
// Shift+A shows an About box. Main thread only.
class QenGenericDialog : public wxDialog
{
public:
    QenGenericDialog();
    ~QenGenericDialog() override;

    bool Create(const wxString& title, unsigned buttonsStyle, int layoutMode,
                const wxSize& size = wxDefaultSize, wxWindow* parent = nullptr);

    // Content between the banner and the buttons, built with the dialog as parent of
    // its windows; null for none.
    virtual wxSizer* CreateContent();

    void SetBannerText(const wxString& text);

    // The text broken into lines that fit the width in the window's font.
    static wxString WrapText(wxWindow* window, const wxString& text, int widthMax, int& lineCount);
    // Wraps the text for the window, sets the window's minimum size to fit it and
    // returns (wrap width, line height).
    static wxSize WrapToWindow(const wxString& text, wxWindow* window, int limit, wxString& wrapped);

    void EnableButton(unsigned buttonBit, bool enable);
    void EnableWindow(int windowId, bool enable);
    void SetButtonLabel(int windowId, const wxString& label);

    bool Show(bool show = true) override;
    // Opens with the first button focused, so Return answers the question shown.
    int ShowModal() override;
    void Update() override;

    DialogPlainButton* GetLeftButton() const { return m_leftButton; }
    DialogPlainButton* GetRightButton() const { return m_rightButton; }
    wxStaticText* GetBannerTitle() const { return m_bannerText; }
    wxStaticText* GetFooterNotice() const { return m_footerNotice; }
    unsigned GetButtonsStyle() const { return m_btnsStyle; }
    int GetLayoutMode() const { return m_layoutMode; }

protected:
    // Ends a modal dialog with the code; a modeless one keeps it and hides.
    void EndWithCode(int code);
    // Wraps a new text into the child with the id (kept wrapped in stored) and fits
    // the dialog; nothing for an empty or unchanged text or a missing child.
    bool SetWrappedText(int windowId, const wxString& text, int limit, wxString& stored,
                        wxSize* measured = nullptr);

    void OnButton(wxCommandEvent& event);
    void OnClose(wxCloseEvent& event);
    void OnAbout(wxCommandEvent& event);
    void OnCharHook(wxKeyEvent& event);

private:
    // The windows Tab visits, in row order: the content's controls, then the buttons.
    wxWindowList FocusStops() const;
    void MoveFocus(bool forward);
    // Escape: the right button (No, Cancel or Close); Return: the first button.
    void PressIfUsable(DialogPlainButton* button);
    DialogPlainButton* FocusedButton() const;
    DialogPlainButton* FirstButton() const { return m_leftButton ? m_leftButton : m_rightButton; }

    void CreateBanner();
    void CreateDialogButtons();
    wxStaticBitmap* CreateStaticBitmap(wxWindow* parent, const wxString& imagePath,
                                       wxBitmapType type);
    void DisableOtherWindows();
    void ReenableOtherWindows();

    DialogPlainButton* m_leftButton;
    DialogPlainButton* m_rightButton;
    wxStaticText* m_bannerText;
    unsigned m_btnsStyle;
    int m_layoutMode;
    wxSizer* m_mainSizer;
    wxWindow* m_topParent;
    std::unique_ptr<wxWindowDisabler> m_windowDisabler;
    wxStaticText* m_footerNotice;
    bool m_aboutShowing;

    wxDECLARE_CLASS(QenGenericDialog);
    wxDECLARE_EVENT_TABLE();
};
