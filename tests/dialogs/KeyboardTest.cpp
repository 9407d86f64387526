/*
 * Answers the licence, question and progress dialogs with key presses and checks the resulting
 * ids, the tab order and the painted focus mark. Press sends one key and pumps events, PressAll
 * sends a sequence, and Describe names the sequence in failure messages. For modal dialogs the
 * keys are sent from the callback that RunModal runs inside the loop; the progress dialog is shown
 * modeless, so the pumping in Press delivers its events. The order of keys matters, because Tab
 * decides which button a later Return or Space reaches.
 */
#include "DialogTestSupport.h"

#include "dialogs/DialogPlainButton.h"
#include "dialogs/QenMessageDialog.h"
#include "dialogs/QenMessageEulaDialog.h"
#include "dialogs/QenProgressDialog.h"

#include <gtest/gtest.h>

#include <wx/dcmemory.h>
#include <wx/textctrl.h>
#include <wx/uiaction.h>

#include <memory>
#include <string>
#include <vector>

// Every dialog answered from the keyboard alone, with real key presses (XTest)
// delivered by the X server to the focused window.

namespace {

enum Key
{
    kTab,
    kShiftTab,
    kReturn,
    kSpace,
    kEscape,
};

const char* KeyName(Key key)
{
    switch (key)
    {
    case kTab: return "Tab";
    case kShiftTab: return "Shift+Tab";
    case kReturn: return "Return";
    case kSpace: return "Space";
    case kEscape: return "Escape";
    }
    return "?";
}

// The X server sends key presses to the window under the pointer when no window
// manager assigns the focus, so the pointer rests on the dialog first.
void Press(wxWindow* dialog, Key key)
{
    wxUIActionSimulator keyboard;
    const wxRect rect = dialog->GetScreenRect();
    keyboard.MouseMove(rect.GetLeft() + rect.GetWidth() / 2, rect.GetTop() + 5);
    // The move has to be handled before the key is sent, since the pointer can decide which window
    // gets it.
    tessel_test::PumpEvents(20);
    switch (key)
    {
    case kTab: keyboard.Char(WXK_TAB); break;
    case kShiftTab: keyboard.Char(WXK_TAB, wxMOD_SHIFT); break;
    case kReturn: keyboard.Char(WXK_RETURN); break;
    case kSpace: keyboard.Char(WXK_SPACE); break;
    case kEscape: keyboard.Char(WXK_ESCAPE); break;
    }
    // Lets the focus change or the dialog's answer take effect before the next key.
    tessel_test::PumpEvents(40);
}

void PressAll(wxWindow* dialog, const std::vector<Key>& keys)
{
    for (Key key : keys)
        Press(dialog, key);
}

std::string Describe(const std::vector<Key>& keys)
{
    std::string text;
    for (Key key : keys)
        text += std::string(text.empty() ? "" : " ") + KeyName(key);
    return text;
}

// The focused window, named by its role in the dialog.
std::string FocusName(QenGenericDialog& dialog)
{
    const wxWindow* focus = wxWindow::FindFocus();
    if (!focus)
        return "none";
    if (focus == dialog.GetLeftButton())
        return "left";
    if (focus == dialog.GetRightButton())
        return "right";
    if (wxDynamicCast(focus, wxTextCtrl))
        return "text";
    // Names the class of an unexpected control, so a failed comparison shows where the focus went.
    return "other:" + wxString(focus->GetClassInfo()->GetClassName()).ToStdString();
}

class KeyboardTest : public DialogTest
{
};

// Keys to press in order and the id the modal loop must then return.
struct ModalCase
{
    std::vector<Key> keys;
    int expected;
};

} // namespace

// The focus starts on Yes and runs on to No, the licence text and back to Yes. Two Shift+Tab
// presses therefore go from Yes through the text to No, where Space answers wxID_NO. Escape also
// means wxID_NO here, from a button or from the text.
TEST_F(KeyboardTest, LicenceDialogIsAnsweredFromTheKeyboard)
{
    const ModalCase cases[] = {
        {{kReturn}, wxID_YES},
        {{kSpace}, wxID_YES},
        {{kEscape}, wxID_NO},
        {{kTab, kReturn}, wxID_NO},
        {{kTab, kSpace}, wxID_NO},
        {{kShiftTab, kShiftTab, kSpace}, wxID_NO},
        // From the licence text Return answers with the first button.
        {{kTab, kTab, kReturn}, wxID_YES},
        {{kTab, kTab, kEscape}, wxID_NO},
    };
    for (const ModalCase& c : cases)
    {
        SCOPED_TRACE(Describe(c.keys));
        QenMessageEulaDialog dialog("Tessel Installer", "", "Do you accept?", "", BTN_YES | BTN_NO,
                                    LAYOUT_FOOTER_FIRST, nullptr);
        dialog.SetMessage("Please read the licence agreement.");
        dialog.SetEulaText("Licence\nline two\nline three");
        EXPECT_EQ(RunModal(&dialog, [&] { PressAll(&dialog, c.keys); }), c.expected);
    }
}

TEST_F(KeyboardTest, TabVisitsTheControlsAndButtonsInRowOrder)
{
    QenMessageEulaDialog dialog("Tessel Installer", "", "Do you accept?", "", BTN_YES | BTN_NO,
                                LAYOUT_FOOTER_FIRST, nullptr);
    dialog.SetMessage("Please read the licence agreement.");
    std::vector<std::string> forward;
    std::vector<std::string> backward;
    EXPECT_EQ(RunModal(&dialog,
                       [&] {
                           // The opening focus is read as the first entry, so it needs time to
                           // settle; the list ends up with four names for three presses.
                           tessel_test::PumpEvents(30);
                           forward.push_back(FocusName(dialog));
                           for (int i = 0; i < 3; ++i)
                           {
                               Press(&dialog, kTab);
                               forward.push_back(FocusName(dialog));
                           }
                           for (int i = 0; i < 3; ++i)
                           {
                               Press(&dialog, kShiftTab);
                               backward.push_back(FocusName(dialog));
                           }
                           // No button here has this id, so getting it back proves that none of
                           // the keys closed the dialog early.
                           dialog.EndModal(wxID_CLOSE);
                       }),
              wxID_CLOSE);
    // The first button has the focus when the dialog opens; the licence text comes
    // before the buttons in the dialog, so Tab wraps to it after the last button.
    EXPECT_EQ(forward, (std::vector<std::string>{"left", "right", "text", "left"}));
    EXPECT_EQ(backward, (std::vector<std::string>{"text", "right", "left"}));
}

// With no text control in the dialog, Tab moves between the buttons alone: two presses on Yes and
// No return to Yes. With Close as the only button, Tab leaves the answer unchanged and Escape
// gives wxID_CLOSE instead of wxID_NO.
TEST_F(KeyboardTest, QuestionsAndNoticesAreAnsweredFromTheKeyboard)
{
    struct Case
    {
        unsigned buttons;
        ModalCase modal;
    };
    const Case cases[] = {
        {BTN_YES | BTN_NO, {{kReturn}, wxID_YES}},
        {BTN_YES | BTN_NO, {{kSpace}, wxID_YES}},
        {BTN_YES | BTN_NO, {{kEscape}, wxID_NO}},
        {BTN_YES | BTN_NO, {{kTab, kReturn}, wxID_NO}},
        {BTN_YES | BTN_NO, {{kTab, kTab, kSpace}, wxID_YES}},
        {BTN_CLOSE, {{kReturn}, wxID_CLOSE}},
        {BTN_CLOSE, {{kSpace}, wxID_CLOSE}},
        {BTN_CLOSE, {{kEscape}, wxID_CLOSE}},
        {BTN_CLOSE, {{kTab, kReturn}, wxID_CLOSE}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(Describe(c.modal.keys) + " on buttons " + std::to_string(c.buttons));
        QenMessageDialog dialog("Tessel Installer", "", c.buttons, LAYOUT_FOOTER_BETWEEN, nullptr);
        dialog.SetMessage("Do you want to go on?");
        EXPECT_EQ(RunModal(&dialog, [&] { PressAll(&dialog, c.modal.keys); }), c.modal.expected);
    }
}

// Escape, Return and Space on the button count as a cancel only with PROGRESS_CAN_ABORT in the
// style. The other two styles lack it, so the keys tried there must leave the dialog running. Tab
// by itself cancels nothing.
TEST_F(KeyboardTest, DownloadProgressIsCancelledFromTheKeyboard)
{
    struct Case
    {
        unsigned style;
        std::vector<Key> keys;
        bool cancels;
    };
    const unsigned download =
        PROGRESS_CAN_ABORT | PROGRESS_SMOOTH | PROGRESS_NO_WAIT_AT_END | PROGRESS_NO_YIELD;
    const unsigned noButton = PROGRESS_SMOOTH | PROGRESS_NO_WAIT_AT_END | PROGRESS_NO_CANCEL_BUTTON;
    const unsigned uncancelable = PROGRESS_SMOOTH | PROGRESS_NO_WAIT_AT_END;
    const Case cases[] = {
        {download, {kEscape}, true},
        {download, {kReturn}, true},
        {download, {kTab, kSpace}, true},
        {download, {kTab, kReturn}, true},
        {download, {kTab}, false},
        {noButton, {kEscape}, false},
        {noButton, {kReturn}, false},
        {uncancelable, {kEscape}, false},
        {uncancelable, {kTab, kSpace}, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(Describe(c.keys) + " on style " + std::to_string(c.style));
        std::unique_ptr<QenProgressDialog> dialog(
            new QenProgressDialog("Tessel Installer", "Downloading...", 100, nullptr, c.style));
        dialog->SetBannerText("Installation");
        // The owner hears the Cancel button as the download step does.
        int ownerHeard = 0;
        dialog->Bind(
            wxEVT_BUTTON,
            [&](wxCommandEvent& event) {
                ++ownerHeard;
                // Passes the event on to the dialog's own handling, which this bound handler would
                // otherwise cut off; Update could then not report the cancel.
                event.Skip();
            },
            wxID_CANCEL);
        dialog->Show(true);
        tessel_test::PumpEvents(50);
        ASSERT_TRUE(dialog->Update(20));
        PressAll(dialog.get(), c.keys);
        // Update returns false once the user has cancelled, so the caller learns of it at its next
        // progress step.
        EXPECT_EQ(dialog->Update(30), !c.cancels);
        // Exactly one event is expected per cancel; a key handled twice would give 2.
        EXPECT_EQ(ownerHeard, c.cancels ? 1 : 0);
        // Cancelling does not hide the dialog; that is left to its owner.
        EXPECT_TRUE(dialog->IsShown());
        dialog->Show(false);
    }
}

// Draws the buttons into bitmaps and samples one pixel near the left edge, 3 pixels in at half
// height, where the focus mark is expected. With the focus it has the label colour of the drawn
// state, without it the normal face colour.
TEST_F(KeyboardTest, FocusedButtonShowsItsMarkInTheLabelColour)
{
    QenMessageDialog dialog("Tessel Installer", "", BTN_YES | BTN_NO, LAYOUT_FOOTER_BETWEEN, nullptr);
    dialog.SetMessage("Do you want to go on?");
    DialogPlainButton* yes = dialog.GetLeftButton();
    DialogPlainButton* no = dialog.GetRightButton();

    // Filled inside the modal loop and compared after it.
    struct Probe
    {
        wxColour focusedNormal;
        wxColour focusedPressed;
        wxColour unfocused;
        wxColour centreLeft;
    } probe;
    auto render = [](DialogPlainButton* button, bool pressed) {
        const wxSize size = button->GetClientSize();
        wxBitmap bitmap(size.x, size.y);
        {
            // The inner block ends the device context first, because the bitmap must be released
            // from it before its pixels are read.
            wxMemoryDC dc(bitmap);
            button->DrawButton(dc, pressed);
        }
        return bitmap.ConvertToImage();
    };
    auto pixel = [](const wxImage& image, int x, int y) {
        return wxColour(image.GetRed(x, y), image.GetGreen(x, y), image.GetBlue(x, y));
    };

    EXPECT_EQ(RunModal(&dialog,
                       [&] {
                           tessel_test::PumpEvents(30);
                           // On failure this leaves only the lambda, and the watchdog then ends
                           // the dialog.
                           ASSERT_TRUE(yes->HasFocus());
                           const int midY = yes->GetClientSize().y / 2;
                           probe.focusedNormal = pixel(render(yes, false), 3, midY);
                           probe.focusedPressed = pixel(render(yes, true), 3, midY);
                           probe.unfocused = pixel(render(no, false), 3, midY);
                           Press(&dialog, kTab);
                           ASSERT_TRUE(no->HasFocus());
                           probe.centreLeft = pixel(render(yes, false), 3, midY);
                           dialog.EndModal(wxID_CLOSE);
                       }),
              wxID_CLOSE);
    EXPECT_EQ(probe.focusedNormal, yes->m_textColour);
    EXPECT_EQ(probe.focusedPressed, yes->m_textColourClicked);
    EXPECT_EQ(probe.unfocused, no->m_bgTopStart);
    // The mark follows the focus away.
    EXPECT_EQ(probe.centreLeft, yes->m_bgTopStart);
}
