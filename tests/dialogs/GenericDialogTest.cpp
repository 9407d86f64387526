/*
 * Checks the generic dialog from creation to closing: the buttons a style value makes, the layout
 * of the bottom row and banner, the source of colours and fonts, text wrapping, and the id that
 * ends the dialog. A test calls Create with a title, style and layout mode, then reads the
 * controls back through getters. The configuration is shared application state, so tests that need
 * another look replace or destroy it before Create. Later tests drive the dialog with input, in a
 * modal loop or with events pumped by hand.
 */
#include "DialogTestSupport.h"

#include "config/ApplicationConfig.h"
#include "dialogs/DialogPlainButton.h"
#include "dialogs/QenGenericDialog.h"

#include <gtest/gtest.h>

#include <wx/accel.h>
#include <wx/settings.h>
#include <wx/frame.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>
#include <wx/uiaction.h>

#include <optional>

namespace {

using tessel_test::Logged;

using GenericDialogTest = DialogTest;

struct ButtonSpec
{
    int id;
    std::string label;
};

// A null button becomes an empty optional, so the caller can check presence before it compares id
// and label.
std::optional<ButtonSpec> Describe(const DialogPlainButton* button)
{
    if (!button)
        return std::nullopt;
    return ButtonSpec{button->GetId(), button->GetLabel().utf8_str().data()};
}

// Finds the images as the static bitmaps among the title's siblings, in child order. It needs a
// title that exists, so call it after Create.
std::vector<wxWindow*> BannerImages(QenGenericDialog& dialog)
{
    std::vector<wxWindow*> images;
    for (wxWindow* child : dialog.GetBannerTitle()->GetParent()->GetChildren())
        if (wxDynamicCast(child, wxStaticBitmap))
            images.push_back(child);
    return images;
}

} // namespace

// The rows show a precedence within a slot: 0x03 sets 0x01 and 0x02 and gives Yes, 0x06 sets 0x02
// and 0x04 and gives Install Now, and 0x30 sets 0x10 and 0x20 and gives Cancel. Bit 0x40 adds no
// button, alone or in 0x49.
TEST_F(GenericDialogTest, ButtonsMadeForEachStyle)
{
    struct Case
    {
        unsigned style;
        int leftId;
        // A null label means the slot must stay empty; the id is then not compared.
        const char* leftLabel;
        int rightId;
        const char* rightLabel;
    };
    const Case cases[] = {
        {0x00, 0, nullptr, 0, nullptr},
        {0x01, wxID_YES, "Yes", 0, nullptr},
        {0x03, wxID_YES, "Yes", 0, nullptr},
        {0x06, ID_BTN_INSTALL_NOW, "Install Now", 0, nullptr},
        {0x04, ID_BTN_CUSTOM, "Custom", 0, nullptr},
        {0x09, wxID_YES, "Yes", wxID_NO, "No"},
        {0x10, 0, nullptr, wxID_CANCEL, "Cancel"},
        {0x20, 0, nullptr, wxID_CLOSE, "Close"},
        {0x30, 0, nullptr, wxID_CANCEL, "Cancel"},
        {0x22, ID_BTN_INSTALL_NOW, "Install Now", wxID_CLOSE, "Close"},
        {0x49, wxID_YES, "Yes", wxID_NO, "No"},
        {0x40, 0, nullptr, 0, nullptr},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(::testing::Message() << "style 0x" << std::hex << c.style);
        QenGenericDialog dialog;
        ASSERT_TRUE(dialog.Create("Tessel Installer", c.style, LAYOUT_FOOTER_BETWEEN));
        const auto left = Describe(dialog.GetLeftButton());
        const auto right = Describe(dialog.GetRightButton());
        ASSERT_EQ(left.has_value(), c.leftLabel != nullptr);
        ASSERT_EQ(right.has_value(), c.rightLabel != nullptr);
        if (left)
        {
            EXPECT_EQ(left->id, c.leftId);
            EXPECT_EQ(left->label, c.leftLabel);
        }
        if (right)
        {
            EXPECT_EQ(right->id, c.rightId);
            EXPECT_EQ(right->label, c.rightLabel);
        }
        EXPECT_NE(dialog.GetFooterNotice(), nullptr);
        EXPECT_EQ(dialog.GetTitle(), "Tessel Installer");
    }
}

// Style 0x19 sets 0x01, 0x08 and 0x10, three buttons for two slots. Create still succeeds and the
// banner exists, but neither the buttons nor the notice do, so callers of those getters must allow
// for null.
TEST_F(GenericDialogTest, MoreThanTwoButtonsMakeNoButtonsAndNoNotice)
{
    tessel_test::ScopedLogCapture capture;
    QenGenericDialog dialog;
    ASSERT_TRUE(dialog.Create("Tessel Installer", 0x19, LAYOUT_FOOTER_BETWEEN));
    EXPECT_EQ(dialog.GetLeftButton(), nullptr);
    EXPECT_EQ(dialog.GetRightButton(), nullptr);
    EXPECT_EQ(dialog.GetFooterNotice(), nullptr);
    EXPECT_NE(dialog.GetBannerTitle(), nullptr);
    EXPECT_TRUE(Logged(capture.Log(), "CreateDialogButtons error in m_btnsStyle: buttons set: 3 ... Aborting"));
}

// The order is recovered from the x positions after layout. In the between mode the notice's
// alignment depends on its neighbours: centred with buttons on both sides, right with only a left
// one, left with only a right one or none.
TEST_F(GenericDialogTest, RowOrderAndNoticeAlignmentPerLayout)
{
    enum Item { L, N, R };
    struct Case
    {
        int mode;
        unsigned style;
        std::vector<Item> order; // left to right along the row
        long align;
    };
    const Case cases[] = {
        {LAYOUT_BUTTONS_FIRST, 0x09, {L, R, N}, wxALIGN_RIGHT},
        {LAYOUT_BUTTONS_FIRST, 0x20, {R, N}, wxALIGN_RIGHT},
        {LAYOUT_FOOTER_FIRST, 0x09, {N, L, R}, wxALIGN_LEFT},
        {LAYOUT_FOOTER_FIRST, 0x01, {N, L}, wxALIGN_LEFT},
        {LAYOUT_FOOTER_BETWEEN, 0x09, {L, N, R}, wxALIGN_CENTRE_HORIZONTAL},
        {LAYOUT_FOOTER_BETWEEN, 0x01, {L, N}, wxALIGN_RIGHT},
        {LAYOUT_FOOTER_BETWEEN, 0x20, {N, R}, wxALIGN_LEFT},
        {LAYOUT_FOOTER_BETWEEN, 0x00, {N}, wxALIGN_LEFT},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(::testing::Message() << "mode " << c.mode << " style " << c.style);
        QenGenericDialog dialog;
        ASSERT_TRUE(dialog.Create("Tessel Installer", c.style, c.mode));
        dialog.Layout();
        std::vector<std::pair<int, Item>> placed;
        if (dialog.GetLeftButton())
            placed.push_back({dialog.GetLeftButton()->GetPosition().x, L});
        if (dialog.GetRightButton())
            placed.push_back({dialog.GetRightButton()->GetPosition().x, R});
        placed.push_back({dialog.GetFooterNotice()->GetPosition().x, N});
        std::sort(placed.begin(), placed.end());
        std::vector<Item> order;
        for (const auto& p : placed)
            order.push_back(p.second);
        EXPECT_EQ(order, c.order);

        // wxALIGN_LEFT is zero, so a left-aligned notice shows neither of these bits.
        const long alignBits = wxALIGN_RIGHT | wxALIGN_CENTRE_HORIZONTAL;
        EXPECT_EQ(dialog.GetFooterNotice()->GetWindowStyle() & alignBits, c.align);

        // Every piece of the row sits inside the dialog, none over another.
        const wxSize client = dialog.GetClientSize();
        for (const auto& p : placed)
        {
            wxWindow* window = p.second == L ? static_cast<wxWindow*>(dialog.GetLeftButton())
                               : p.second == R ? static_cast<wxWindow*>(dialog.GetRightButton())
                                               : dialog.GetFooterNotice();
            const wxRect rect = window->GetRect();
            EXPECT_GE(rect.x, 20);
            EXPECT_LE(rect.GetRight(), client.x - 20);
        }
    }
}

TEST_F(GenericDialogTest, CentredLayoutPutsTheNoticeOnItsOwnLine)
{
    QenGenericDialog dialog;
    ASSERT_TRUE(dialog.Create("Tessel Installer", 0x09, 7));
    dialog.Layout();
    const wxRect left = dialog.GetLeftButton()->GetRect();
    const wxRect right = dialog.GetRightButton()->GetRect();
    const wxRect notice = dialog.GetFooterNotice()->GetRect();
    const int client = dialog.GetClientSize().x;
    // GetRight is inclusive, hence the extra 1: a left button at x 100 and 80 wide ends at 179,
    // and a right button at 200 leaves a gap of 20.
    EXPECT_EQ(right.x - left.GetRight() - 1, 20);
    EXPECT_NEAR(left.x, client - right.GetRight() - 1, 2);
    EXPECT_GE(notice.y, left.GetBottom() + 10);
    EXPECT_EQ(dialog.GetFooterNotice()->GetWindowStyle() & wxALIGN_CENTRE_HORIZONTAL,
              wxALIGN_CENTRE_HORIZONTAL);
}

// The minimum height is 50 plus twice the margin: a margin of 10 gives 70, while a missing or
// non-numeric one falls back to 30 and gives 110. In these rows the title is centred when both
// images load and left-aligned otherwise; gone.png is a configured image that does not load.
TEST_F(GenericDialogTest, BannerMarginImagesAndTitleAlignment)
{
    struct Case
    {
        std::string bannerLines;
        int minHeight;
        size_t images;
        long align;
    };
    const Case cases[] = {
        {"image_top_left=left.png\nimage_top_right=right.png\n", 110, 2, wxALIGN_CENTRE_HORIZONTAL},
        {"margin_top_bottom=10\nimage_top_left=left.png\n", 70, 1, wxALIGN_LEFT},
        {"margin_top_bottom=wide\nimage_top_right=right.png\n", 110, 1, wxALIGN_LEFT},
        {"margin_top_bottom=10\nimage_top_left=left.png\nimage_top_right=gone.png\n", 70, 1, wxALIGN_LEFT},
        {"", 110, 0, wxALIGN_LEFT},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.bannerLines);
        ASSERT_TRUE(LoadIni("[assets]\nassets_dir=images\n[assets/banner]\n" + c.bannerLines));
        QenGenericDialog dialog;
        ASSERT_TRUE(dialog.Create("Tessel Installer", BTN_CLOSE, LAYOUT_FOOTER_BETWEEN));
        wxWindow* panel = dialog.GetBannerTitle()->GetParent();
        EXPECT_GE(panel->GetSize().y, c.minHeight);
        EXPECT_GE(panel->GetSize().x, 660);
        // The margin lies above and below the row, whose items keep 20 pixels.
        const int margin = (c.minHeight - 50) / 2;
        const wxRect title = dialog.GetBannerTitle()->GetRect();
        // For a minimum height of 110 the margin is 30, so the title's y is at least 50; for 70
        // the margin is 10 and y is at least 30.
        EXPECT_GE(title.y, margin + 20);
        EXPECT_GE(panel->GetSize().y - title.GetBottom() - 1, margin + 20);
        const std::vector<wxWindow*> images = BannerImages(dialog);
        EXPECT_EQ(images.size(), c.images);
        EXPECT_EQ(dialog.GetBannerTitle()->GetWindowStyle() & (wxALIGN_CENTRE_HORIZONTAL | wxALIGN_RIGHT),
                  c.align);
        for (wxWindow* image : images)
        {
            // Asked for before the control existed, where the toolkit allows it.
            if (panel->IsTransparentBackgroundSupported())
            {
                EXPECT_EQ(image->GetBackgroundStyle(), wxBG_STYLE_TRANSPARENT);
            }
            EXPECT_EQ(image->GetBackgroundColour(), panel->GetBackgroundColour());
        }
    }
}

// The toolkit accepts a transparent background only before a window exists.
TEST_F(GenericDialogTest, BannerImagesAreTransparentOnACompositedScreen)
{
    // Declared before the dialog so that the screen counts as composited while the banner is
    // created and until the dialog is gone.
    ScopedCompositingManager compositing;
    QenGenericDialog dialog;
    ASSERT_TRUE(dialog.Create("Tessel Installer", BTN_CLOSE, LAYOUT_FOOTER_BETWEEN));
    ASSERT_TRUE(dialog.GetBannerTitle()->GetParent()->IsTransparentBackgroundSupported());
    const std::vector<wxWindow*> images = BannerImages(dialog);
    ASSERT_EQ(images.size(), 2u);
    for (wxWindow* image : images)
        EXPECT_EQ(image->GetBackgroundStyle(), wxBG_STYLE_TRANSPARENT);
}

// The expected text colours of the two buttons differ by one step, #FFFFFE against #FFFFFD, so a
// swap of left and right would be noticed. Several fields share one configured colour, such as
// both ends of the normal face.
TEST_F(GenericDialogTest, ColoursAndFontsComeFromTheTheme)
{
    QenGenericDialog dialog;
    ASSERT_TRUE(dialog.Create("Tessel Installer", 0x09, LAYOUT_FOOTER_BETWEEN));
    EXPECT_EQ(dialog.GetBackgroundColour(), wxColour("#FAFAF0"));
    EXPECT_EQ(dialog.GetForegroundColour(), wxColour("#102030"));
    wxStaticText* title = dialog.GetBannerTitle();
    EXPECT_EQ(title->GetParent()->GetBackgroundColour(), wxColour("#203040"));
    EXPECT_EQ(title->GetBackgroundColour(), wxColour("#203040"));
    EXPECT_EQ(title->GetForegroundColour(), wxColour("#F0E0D0"));
    EXPECT_EQ(title->GetFont().GetPointSize(), 16);
    EXPECT_EQ(title->GetFont().GetWeight(), wxFONTWEIGHT_BOLD);

    DialogPlainButton* left = dialog.GetLeftButton();
    EXPECT_EQ(left->GetBackgroundColour(), wxColour("#11AA22"));
    EXPECT_EQ(left->m_bgTopStart, wxColour("#11AA22"));
    EXPECT_EQ(left->m_bgBottomEnd, wxColour("#11AA22"));
    EXPECT_EQ(left->m_bgClickedTop, wxColour("#118822"));
    EXPECT_EQ(left->m_bgClickedBottom, wxColour("#118822"));
    EXPECT_EQ(left->m_textColour, wxColour("#FFFFFE"));
    EXPECT_EQ(left->m_textColourClicked, wxColour("#EEEEEF"));
    DialogPlainButton* right = dialog.GetRightButton();
    EXPECT_EQ(right->m_bgTopEnd, wxColour("#AA1122"));
    EXPECT_EQ(right->m_bgClickedBottom, wxColour("#881122"));
    EXPECT_EQ(right->m_textColour, wxColour("#FFFFFD"));

    const wxFont notice = dialog.GetFooterNotice()->GetFont();
    EXPECT_EQ(notice.GetPointSize(), 9);
    EXPECT_EQ(notice.GetWeight(), wxFONTWEIGHT_NORMAL);
    EXPECT_EQ(dialog.GetFooterNotice()->GetLabel(), "Published by Tessel Test Vendor");
}

// The configuration goes away before Create, which must then use system colours and the default
// GUI font. There are no banner images, yet the panel keeps the fallback height of 110.
TEST_F(GenericDialogTest, WithoutConfigurationTheSystemLookIsUsed)
{
    ApplicationConfig::Destroy();
    QenGenericDialog dialog;
    ASSERT_TRUE(dialog.Create("Tessel Installer", 0x09, LAYOUT_FOOTER_BETWEEN));
    EXPECT_EQ(dialog.GetBackgroundColour(), wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOW));
    EXPECT_EQ(dialog.GetForegroundColour(), wxSystemSettings::GetColour(wxSYS_COLOUR_GRAYTEXT));
    EXPECT_EQ(dialog.GetBannerTitle()->GetForegroundColour(),
              wxSystemSettings::GetColour(wxSYS_COLOUR_MENUTEXT));
    EXPECT_EQ(dialog.GetBannerTitle()->GetFont(), wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT));
    EXPECT_EQ(dialog.GetLeftButton()->m_bgTopStart, wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE));
    EXPECT_EQ(dialog.GetLeftButton()->m_bgClickedTop, wxSystemSettings::GetColour(wxSYS_COLOUR_HIGHLIGHT));
    EXPECT_EQ(dialog.GetRightButton()->m_textColourClicked, wxSystemSettings::GetColour(wxSYS_COLOUR_BTNTEXT));
    EXPECT_TRUE(BannerImages(dialog).empty());
    EXPECT_GE(dialog.GetBannerTitle()->GetParent()->GetSize().y, 110);
}

// The named face must be absent from the machine running the test. The title then uses Sans but
// keeps the configured size of 14.
TEST_F(GenericDialogTest, AMissingFaceFallsBackToTheFamilyAliasAndTheLayoutHolds)
{
    ASSERT_TRUE(LoadIni("[assets]\n[assets/banner/font]\nfont_name=Lucida Grande\nfont_size=14\n"));
    QenGenericDialog dialog;
    ASSERT_TRUE(dialog.Create("Tessel Installer", BTN_CLOSE, LAYOUT_FOOTER_BETWEEN));
    const wxFont font = dialog.GetBannerTitle()->GetFont();
    EXPECT_EQ(font.GetFaceName(), "Sans");
    EXPECT_EQ(font.GetPointSize(), 14);
    // What the configuration says is left as it was.
    EXPECT_EQ(ApplicationConfig::GetFont("/assets/banner/font/")->GetFaceName(), "Lucida Grande");

    dialog.SetBannerText("Installation");
    int width = 0, height = 0;
    dialog.GetBannerTitle()->GetTextExtent("Installation", &width, &height);
    EXPECT_GE(dialog.GetBannerTitle()->GetMinSize().x, width);
}

TEST_F(GenericDialogTest, BannerTextIsWrappedSetAndRefitted)
{
    QenGenericDialog dialog;
    ASSERT_TRUE(dialog.Create("Tessel Installer", BTN_CLOSE, LAYOUT_FOOTER_BETWEEN));
    wxStaticText* title = dialog.GetBannerTitle();
    dialog.SetBannerText("Installation");
    EXPECT_EQ(title->GetLabel(), "Installation");
    const wxSize fitted = dialog.GetSize();

    // Clearing the text and setting it again must give the same size; one that built up from call
    // to call would fail.
    dialog.SetBannerText(wxString());
    dialog.SetBannerText("Installation");
    EXPECT_EQ(title->GetLabel(), "Installation");
    EXPECT_EQ(dialog.GetSize(), fitted);

    // Lines shorter than the minimum client width plus 660 are never broken.
    const wxString word = wxString('W', 20);
    // Five words of 20 wide letters are long enough to need a break, and the spaces give places
    // for it.
    dialog.SetBannerText(word + " " + word + " " + word + " " + word + " " + word);
    EXPECT_TRUE(title->GetLabel().Contains("\n"));
    EXPECT_LE(title->GetMinSize().x, dialog.GetMinClientSize().x + 660);
}

// The longest line is picked by its number of characters, so the 20 narrow letters win over the 10
// wide ones. The result is that line's width plus 4 and its height, while the control's minimum
// height covers three lines, the empty one included. With a height of 16 and a descent of 4, the
// result would be 16 high and the minimum height (16 + 4) * 3 = 60.
TEST_F(GenericDialogTest, WrapToWindowMeasuresTheLongestLine)
{
    QenGenericDialog dialog;
    ASSERT_TRUE(dialog.Create("Tessel Installer", BTN_CLOSE, LAYOUT_FOOTER_BETWEEN));
    wxStaticText* text = new wxStaticText(&dialog, wxID_ANY, wxString());
    const wxString last = "iiiiiiiiiiiiiiiiiiii"; // longest in characters, narrow in pixels
    const wxString source = "WWWWWWWWWW\n\n" + last;
    int w = 0, h = 0, d = 0;
    text->GetTextExtent(last, &w, &h, &d);

    wxString wrapped;
    wxSize measured = QenGenericDialog::WrapToWindow(source, text, 1320, wrapped);
    EXPECT_EQ(measured, wxSize(w + 4, h));
    EXPECT_EQ(text->GetMinSize(), wxSize(w + 4, (h + d) * 3));

    // With a limit below the text's width, the reported width is the limit itself rather than the
    // measured width plus 4.
    measured = QenGenericDialog::WrapToWindow(source, text, 10, wrapped);
    EXPECT_EQ(measured.x, 10);
}

// The line count describes the returned text and is set anew by each call: the same variable goes
// from 2 to 1 and back to 2.
TEST_F(GenericDialogTest, WrapTextCountsLinesOfTheResult)
{
    QenGenericDialog dialog;
    ASSERT_TRUE(dialog.Create("Tessel Installer", BTN_CLOSE, LAYOUT_FOOTER_BETWEEN));
    int lines = 0;
    EXPECT_EQ(QenGenericDialog::WrapText(&dialog, "\nA", 300, lines), "\nA");
    EXPECT_EQ(lines, 2);

    // A single word has no place to break, so it comes back whole although it is far wider than 50
    // pixels.
    const wxString word = wxString('M', 80);
    EXPECT_EQ(QenGenericDialog::WrapText(&dialog, word, 50, lines), word);
    EXPECT_EQ(lines, 1);

    int width = 0;
    dialog.GetTextExtent("one two", &width, nullptr);
    // The limit fits the first two words with 2 pixels to spare but not a third, so the second
    // space turns into the line break.
    EXPECT_EQ(QenGenericDialog::WrapText(&dialog, "one two one two", width + 2, lines),
              "one two\none two");
    EXPECT_EQ(lines, 2);
}

// EnableButton takes one style bit, while EnableWindow and SetButtonLabel take a window id. A
// value that matches no control leaves the buttons as they were.
TEST_F(GenericDialogTest, EnablingAndRelabellingButtons)
{
    QenGenericDialog dialog;
    ASSERT_TRUE(dialog.Create("Tessel Installer", 0x09, LAYOUT_FOOTER_BETWEEN));
    dialog.EnableButton(BTN_CANCEL, false); // not in the style
    EXPECT_TRUE(dialog.GetRightButton()->IsEnabled());
    dialog.EnableButton(BTN_NO, false);
    EXPECT_FALSE(dialog.GetRightButton()->IsEnabled());
    dialog.EnableButton(BTN_YES, false);
    EXPECT_FALSE(dialog.GetLeftButton()->IsEnabled());
    dialog.EnableButton(0x49, true); // not one bit: nothing
    EXPECT_FALSE(dialog.GetLeftButton()->IsEnabled());

    dialog.EnableWindow(wxID_YES, true);
    EXPECT_TRUE(dialog.GetLeftButton()->IsEnabled());
    dialog.EnableWindow(4242, false); // no such window

    dialog.SetButtonLabel(wxID_NO, "Not now");
    EXPECT_EQ(dialog.GetRightButton()->GetLabel(), "Not now");
    dialog.SetButtonLabel(4242, "nothing");
}

// Clicks a button inside a real modal loop and expects the loop to return that button's id. Style
// 0x14 combines 0x04 and 0x10, so its left button is Custom and its right one Cancel.
TEST_F(GenericDialogTest, ModalDialogEndsWithTheClickedButtonsId)
{
    struct Case
    {
        unsigned style;
        bool left;
        int expected;
    };
    const Case cases[] = {
        {0x09, true, wxID_YES},        {0x09, false, wxID_NO},
        {0x22, true, ID_BTN_INSTALL_NOW}, {0x14, true, ID_BTN_CUSTOM},
        {0x14, false, wxID_CANCEL},    {0x20, false, wxID_CLOSE},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(::testing::Message() << "style " << c.style << (c.left ? " left" : " right"));
        QenGenericDialog dialog;
        ASSERT_TRUE(dialog.Create("Tessel Installer", c.style, LAYOUT_FOOTER_BETWEEN));
        const bool logging = wxLog::IsEnabled();
        const int result = RunModal(&dialog, [&] {
            PointerClick(c.left ? dialog.GetLeftButton() : dialog.GetRightButton());
        });
        EXPECT_EQ(result, c.expected);
        EXPECT_EQ(wxLog::IsEnabled(), logging);
    }
}

// Style 0x09 offers only Yes and No, yet the close box ends the dialog with wxID_CANCEL, so
// callers must handle an id that no button has.
TEST_F(GenericDialogTest, CloseBoxEndsTheGenericDialogWithCancel)
{
    QenGenericDialog dialog;
    ASSERT_TRUE(dialog.Create("Tessel Installer", 0x09, LAYOUT_FOOTER_BETWEEN));
    EXPECT_EQ(RunModal(&dialog, [&] { CloseBox(&dialog); }), wxID_CANCEL);
}

// Without a modal loop to end, a click stores the button's id as the return code and hides the
// dialog. The owner is disabled from Create on, even before Show, and is enabled again when the
// dialog hides.
TEST_F(GenericDialogTest, ModelessDialogKeepsTheIdAndHides)
{
    wxFrame* owner = new wxFrame(nullptr, wxID_ANY, "owner");
    owner->Show();
    {
        // The enclosing block destroys the dialog before its owner; a parent window deletes its
        // children, and this child lives on the stack.
        QenGenericDialog dialog;
        ASSERT_TRUE(dialog.Create("Tessel Installer", 0x09, LAYOUT_FOOTER_BETWEEN, wxDefaultSize, owner));
        EXPECT_FALSE(owner->IsEnabled()); // until the dialog hides
        dialog.Show();
        tessel_test::PumpEvents(30);
        SendClick(dialog.GetRightButton());
        EXPECT_FALSE(dialog.IsShown());
        EXPECT_EQ(dialog.GetReturnCode(), wxID_NO);
        EXPECT_TRUE(owner->IsEnabled());
    }
    owner->Destroy();
}

// Tests the shortcut in two ways: the accelerator table is asked which command a made-up key event
// maps to, then a real key press has to reach the focused dialog.
TEST_F(GenericDialogTest, ShiftAShowsTheAboutBox)
{
    QenGenericDialog dialog;
    ASSERT_TRUE(dialog.Create("Tessel Installer", BTN_CLOSE, LAYOUT_FOOTER_BETWEEN));

    wxKeyEvent key(wxEVT_KEY_DOWN);
    key.m_keyCode = 'A';
    key.m_shiftDown = true;
    EXPECT_EQ(dialog.GetAcceleratorTable()->GetCommand(key), ID_SHOW_ABOUT);

    // Set up before the key press because the About box is modal and would otherwise wait for an
    // answer; its record is checked below.
    tessel_test::ModalDialogAnswerer answerer(wxID_OK);
    dialog.Show();
    dialog.Raise();
    dialog.SetFocus();
    tessel_test::PumpEvents(100);
    wxUIActionSimulator keyboard;
    keyboard.Char('a', wxMOD_SHIFT);
    tessel_test::RunEventLoopUntil([&] { return !answerer.Records().empty(); }, 2000);
    ASSERT_EQ(answerer.Records().size(), 1u);
    const tessel_test::ModalDialogRecord& about = answerer.Records().front();
    EXPECT_EQ(about.caption, "About Dialog");
    EXPECT_EQ(about.text, "\t Tessel Installer \n\t Version: 0.6.5 \t\n\t Publisher: Tessel Test Vendor\t\n");
    EXPECT_EQ(about.buttons, std::vector<std::string>{"OK"});
}
