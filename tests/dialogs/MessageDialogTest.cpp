/*
 * Tests the message dialog and the licence dialog by building them, reading their controls back by
 * id or by class, and running them modally with simulated clicks. For links, LinkOpenerTest puts a
 * script named xdg-open first on PATH; the script appends its target to a file, and OpenedFor
 * clicks a link and reads that file back. The other tests compare labels, sizes and modal results
 * directly, including what empty texts, missing files and other line endings or encodings lead to.
 */
#include "DialogTestSupport.h"

#include "dialogs/ContentText.h"
#include "dialogs/DialogPlainButton.h"
#include "dialogs/QenMessageDialog.h"
#include "dialogs/QenMessageEulaDialog.h"

#include <gtest/gtest.h>

#include <wx/filefn.h>
#include <wx/hyperlink.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <filesystem>

namespace {

// Gives null both when no window has the id and when the window is not a static text, since
// wxDynamicCast checks the class at run time.
wxStaticText* TextById(wxWindow* dialog, wxWindowID id)
{
    return wxDynamicCast(dialog->FindWindow(id), wxStaticText);
}

// Looks at direct children only: a control that sits inside a nested panel is not counted.
template <typename T>
std::vector<T*> ChildrenOf(wxWindow* dialog)
{
    std::vector<T*> found;
    for (wxWindow* child : dialog->GetChildren())
        if (T* typed = wxDynamicCast(child, T))
            found.push_back(typed);
    return found;
}

// A stand-in for the desktop's opener: records what it was asked to open.
class LinkOpenerTest : public DialogTest
{
protected:
    void SetUp() override
    {
        DialogTest::SetUp();
        const std::string bin = Env().Root() + "/bin";
        m_record = Env().Root() + "/opened.txt";
        // The script appends its first argument and a newline. OpenedFor relies on that newline to
        // tell a complete line from a file that was only just created.
        ASSERT_TRUE(tessel_test::WriteFile(bin + "/xdg-open",
                                           "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + m_record + "'\n"));
        // Without the execute permission the shell's search along PATH would pass the script over.
        std::filesystem::permissions(bin + "/xdg-open", std::filesystem::perms::owner_all);
        const char* path = std::getenv("PATH");
        // The script's folder goes in front so that it is found before an installed xdg-open; the
        // old entries stay so that other programs can still be found.
        Env().Set("PATH", bin + ":" + (path ? path : "/usr/bin:/bin"));
        m_previousCwd = wxGetCwd();
        // Relative names now resolve below the test's root, where the decoy files of the link test
        // are written.
        wxSetWorkingDirectory(Env().Root());
    }

    void TearDown() override
    {
        // The working folder belongs to the whole process, so it is put back for the tests that
        // follow.
        wxSetWorkingDirectory(m_previousCwd);
        DialogTest::TearDown();
    }

    // What the opener received for a click on a link to url, and whether the click
    // was left to the browser (it then reaches the dialog).
    struct Opened
    {
        std::string target;
        bool browser;
    };
    // Builds a dialog with a single link, fires it and waits up to three seconds for the script's
    // line. If nothing is written in that time, target comes back empty and the caller's
    // comparison fails.
    Opened OpenedFor(const std::string& url)
    {
        // The script only appends, so a line left by an earlier call would be read as the answer
        // to this one. Removing a file that does not exist is no error here.
        std::filesystem::remove(m_record);
        QenMessageDialog dialog("Tessel Installer", "See the notes.", BTN_CLOSE, LAYOUT_FOOTER_BETWEEN);
        dialog.AddLink("Notes: ", "open", url);
        bool browser = false;
        // Skip marks the event as unhandled, which lets the toolkit go on and launch the browser;
        // the handler only notes that the event came this far.
        dialog.Bind(wxEVT_HYPERLINK, [&](wxHyperlinkEvent& event) {
            browser = true;
            event.Skip();
        });
        std::vector<wxHyperlinkCtrl*> links = ChildrenOf<wxHyperlinkCtrl>(&dialog);
        EXPECT_EQ(links.size(), 1u);
        if (links.empty())
            return {};
        links.front()->SendEvent();
        // The opener's shell makes the file before it writes the line: wait for the line.
        std::string opened;
        tessel_test::RunEventLoopUntil([&] {
            opened = tessel_test::ReadFile(m_record);
            return !opened.empty() && opened.back() == '\n';
        }, 3000);
        // The script's newline is not part of the target.
        if (!opened.empty() && opened.back() == '\n')
            opened.pop_back();
        return {opened, browser};
    }

    std::string m_record;
    wxString m_previousCwd;
};

} // namespace

TEST_F(DialogTest, MessageWithoutTextShowsThePlaceholderSizedToTheAlphabet)
{
    QenMessageDialog dialog("Tessel Installer", wxString(), BTN_CLOSE, LAYOUT_FOOTER_BETWEEN);
    wxStaticText* text = TextById(&dialog, QenMessageDialog::MessageTextId());
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->GetLabel(), "Lorem Ipsum");
    // The minimum size comes from the alphabet, not from the placeholder's own width, with four
    // pixels added to the height: an extent of 300 by 17 gives 300 by 21.
    const wxSize extent = content_text::AlphabetExtent(text, text->GetFont());
    EXPECT_EQ(text->GetMinSize(), wxSize(extent.x, extent.y + 4));
    EXPECT_EQ(text->GetFont().GetPointSize(), 11);
    EXPECT_EQ(text->GetForegroundColour(), wxColour("#102030"));
}

TEST_F(DialogTest, MessageKeepsShortLinesAndBreaksOnlyLinesWiderThanTheLimit)
{
    QenMessageDialog dialog("Tessel Installer", "First line.\nSecond line.", 9, LAYOUT_FOOTER_BETWEEN);
    wxStaticText* text = TextById(&dialog, QenMessageDialog::MessageTextId());
    EXPECT_EQ(text->GetLabel(), "First line.\nSecond line.");

    // Clearing the message and setting the same one again has to lead back to the same dialog
    // size, so no growth may pile up from one call to the next.
    const wxSize before = dialog.GetSize();
    dialog.SetMessage(wxString());
    dialog.SetMessage("First line.\nSecond line.");
    EXPECT_EQ(dialog.GetSize(), before);

    wxString longLine;
    // Sixty times 14 characters make one line of 840 with no newline of its own, so a newline
    // found in the label can only come from wrapping.
    for (int i = 0; i < 60; ++i)
        longLine += "beta software ";
    dialog.SetMessage(longLine);
    EXPECT_TRUE(text->GetLabel().Contains("\n"));
    EXPECT_LE(text->GetMinSize().x, dialog.GetMinClientSize().x + 660);
    // The dialog has to grow with the wrapped text and leave at least 40 pixels of width beside
    // it.
    EXPECT_GE(dialog.GetClientSize().x, text->GetMinSize().x + 40);
}

TEST_F(DialogTest, LinksAddRowsOfLabelAndHyperlink)
{
    QenMessageDialog dialog("Tessel Installer", "Your system is not supported.", BTN_CLOSE,
                            LAYOUT_FOOTER_BETWEEN);
    // The dialog has static texts of its own, so the checks below compare with this count instead
    // of a fixed number.
    const size_t texts = ChildrenOf<wxStaticText>(&dialog).size();

    // Without an address nothing is added, not even the label.
    dialog.AddLink("More: ", "requirements", wxString());
    EXPECT_EQ(ChildrenOf<wxStaticText>(&dialog).size(), texts);
    EXPECT_TRUE(ChildrenOf<wxHyperlinkCtrl>(&dialog).empty());

    // With an address but no link text, the label is added alone and no hyperlink is made.
    dialog.AddLink("Only a label", wxString(), "http://127.0.0.1/x");
    EXPECT_EQ(ChildrenOf<wxStaticText>(&dialog).size(), texts + 1);
    EXPECT_TRUE(ChildrenOf<wxHyperlinkCtrl>(&dialog).empty());

    dialog.AddLink("More: ", "requirements", "http://127.0.0.1/requirements");
    const std::vector<wxHyperlinkCtrl*> links = ChildrenOf<wxHyperlinkCtrl>(&dialog);
    ASSERT_EQ(links.size(), 1u);
    EXPECT_EQ(links.front()->GetLabel(), "requirements");
    EXPECT_EQ(links.front()->GetURL(), "http://127.0.0.1/requirements");
    EXPECT_EQ(links.front()->GetFont().GetPointSize(), 11);
    // The row sits below the message, inside the dialog.
    dialog.Layout();
    wxStaticText* message = TextById(&dialog, QenMessageDialog::MessageTextId());
    EXPECT_GT(links.front()->GetPosition().y, message->GetRect().GetBottom());
    EXPECT_LE(links.front()->GetRect().GetRight(), dialog.GetClientSize().x);
}

TEST_F(LinkOpenerTest, LocalTargetsOpenWithTheirApplicationAndWebAddressesInTheBrowser)
{
    const std::string folder = Env().Root() + "/docs";
    const std::string file = folder + "/readme.txt";
    ASSERT_TRUE(tessel_test::WriteFile(file, "read me"));
    // Under the working folder, a web address taken as a file name would name this.
    ASSERT_TRUE(tessel_test::WriteFile(Env().Root() + "/http:/127.0.0.1/readme.txt", "decoy"));
    // A bare name goes to the browser even though this file exists in the working folder, as the
    // readme.txt case expects.
    ASSERT_TRUE(tessel_test::WriteFile(Env().Root() + "/readme.txt", "decoy"));

    // target is the exact argument the script has to receive, and browser tells whether the click
    // also reached the dialog's handler.
    struct Case
    {
        std::string url;
        std::string target;
        bool browser;
    };
    // A file: address is expected at the opener as a plain path, just like the path given
    // directly, while a web address arrives unchanged.
    const Case cases[] = {
        {folder, folder, false},
        {file, file, false},
        {"file://" + file, file, false},
        {"http://127.0.0.1/readme.txt", "http://127.0.0.1/readme.txt", true},
        {"readme.txt", "readme.txt", true},
        // Nothing to open here: the browser gets it (the toolkit adds a scheme).
        {folder + "/missing.txt", "http://" + folder + "/missing.txt", true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.url);
        const Opened opened = OpenedFor(c.url);
        EXPECT_EQ(opened.target, c.target);
        EXPECT_EQ(opened.browser, c.browser);
    }
}

TEST_F(DialogTest, MessageDialogButtonsAndCloseBoxEndTheModalLoop)
{
    struct Case
    {
        unsigned style;
        int layout;
        bool left;
        int expected;
    };
    // Style 9 is run twice to tell the left button's result from the right one's; the last case
    // also covers the layout that puts the buttons first.
    const Case cases[] = {
        {9, LAYOUT_FOOTER_BETWEEN, true, wxID_YES},
        {9, LAYOUT_FOOTER_BETWEEN, false, wxID_NO},
        {32, LAYOUT_FOOTER_BETWEEN, false, wxID_CLOSE},
        {0x12, LAYOUT_BUTTONS_FIRST, true, ID_BTN_INSTALL_NOW},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(::testing::Message() << "style " << c.style << (c.left ? " left" : " right"));
        QenMessageDialog dialog("Tessel Installer", "Install?", c.style, c.layout);
        // ShowModal blocks until the dialog ends, so the click is handed over as a callback to run
        // while the dialog is open.
        EXPECT_EQ(RunModal(&dialog, [&] {
                      PointerClick(c.left ? dialog.GetLeftButton() : dialog.GetRightButton());
                  }),
                  c.expected);
    }
    // The close box gives wxID_CLOSE for both styles, so under style 9 it can be told apart from a
    // click on No.
    for (unsigned style : {9u, 32u})
    {
        SCOPED_TRACE(style);
        QenMessageDialog dialog("Tessel Installer", "Install?", style, LAYOUT_FOOTER_BETWEEN);
        EXPECT_EQ(RunModal(&dialog, [&] { CloseBox(&dialog); }), wxID_CLOSE);
    }
}

TEST_F(DialogTest, TheModalHookSeesThemedDialogs)
{
    // The answerer has to exist before ShowModal, because it answers in the user's place: no click
    // is made in this test, and wxID_YES comes from here.
    tessel_test::ModalDialogAnswerer answerer(wxID_YES);
    QenMessageDialog dialog("Tessel Installer", "Install?", 9, LAYOUT_FOOTER_BETWEEN);
    dialog.SetBannerText("Installation");
    EXPECT_EQ(dialog.ShowModal(), wxID_YES);
    ASSERT_EQ(answerer.Records().size(), 1u);
    const tessel_test::ModalDialogRecord& record = answerer.Records().front();
    EXPECT_EQ(record.className, "QenMessageDialog");
    EXPECT_EQ(record.caption, "Tessel Installer");
    // The recorded text holds the banner as well as the message, so each is searched for instead
    // of comparing the whole.
    EXPECT_NE(record.text.find("Installation"), std::string::npos);
    EXPECT_NE(record.text.find("Install?"), std::string::npos);
    EXPECT_EQ(record.buttons, (std::vector<std::string>{"Yes", "No"}));
}

TEST_F(DialogTest, LicenceDialogShowsMessageLowerTextAndAgreement)
{
    QenMessageEulaDialog dialog("Tessel Installer", "Please read the agreement.",
                                "Clicking Yes means you accept the following terms and conditions:",
                                "1. Terms\n2. Conditions", 9, LAYOUT_FOOTER_FIRST);
    EXPECT_EQ(TextById(&dialog, QenMessageEulaDialog::MessageTextId())->GetLabel(),
              "Please read the agreement.");
    EXPECT_EQ(TextById(&dialog, QenMessageEulaDialog::LowerTextId())->GetLabel(),
              "Clicking Yes means you accept the following terms and conditions:");
    wxTextCtrl* eula = wxDynamicCast(dialog.FindWindow(QenMessageEulaDialog::EulaTextId()), wxTextCtrl);
    ASSERT_NE(eula, nullptr);
    EXPECT_EQ(eula->GetValue(), "1. Terms\n2. Conditions");
    EXPECT_FALSE(eula->IsEditable());
    EXPECT_TRUE(eula->IsMultiLine());
    EXPECT_EQ(eula->GetFont().GetFaceName(), "DejaVu Sans Mono");
    const wxSize extent = content_text::AlphabetExtent(&dialog, eula->GetFont());
    // The box is one alphabet wide and fifteen lines high in its own font: a line height of 18
    // gives 270 pixels.
    EXPECT_EQ(eula->GetMinSize(), wxSize(extent.x, 15 * extent.y));

    // A message given at creation is followed by the 15-pixel gap.
    wxSizer* content = TextById(&dialog, QenMessageEulaDialog::MessageTextId())->GetContainingSizer();
    // The gap counts as a sizer item of its own, at index 1 right after the message; without a
    // message at creation the next test finds only three items.
    ASSERT_EQ(content->GetItemCount(), 4u);
    EXPECT_EQ(content->GetItem(1)->GetSpacer(), wxSize(0, 15));
}

TEST_F(DialogTest, LicenceDialogAsTheRequirementsCheckUsesIt)
{
    QenMessageEulaDialog dialog("Tessel Installer", wxString(),
                                "Clicking Yes means you accept the following terms and conditions:",
                                wxString(), 9, LAYOUT_FOOTER_FIRST);
    wxTextCtrl* eula = wxDynamicCast(dialog.FindWindow(QenMessageEulaDialog::EulaTextId()), wxTextCtrl);
    EXPECT_EQ(eula->GetValue(), "Lorem Ipsum\nLorem Ipsum\nLorem Ipsum\nLorem Ipsum");
    wxStaticText* message = TextById(&dialog, QenMessageEulaDialog::MessageTextId());
    EXPECT_EQ(message->GetLabel(), "Lorem Ipsum");
    EXPECT_EQ(message->GetContainingSizer()->GetItemCount(), 3u); // no gap for a later message

    // Set later, the message wraps at the minimum client width itself.
    wxString longLine;
    // Forty times six characters make 240 without a newline, so again only wrapping can add one.
    for (int i = 0; i < 40; ++i)
        longLine += "terms ";
    dialog.SetMessage(longLine);
    EXPECT_TRUE(message->GetLabel().Contains("\n"));
    EXPECT_LE(message->GetMinSize().x, dialog.GetMinClientSize().x);

    const std::string crlf = Resources() + "/eula.txt";
    // Carriage returns are dropped and line feeds kept, so a CR LF pair becomes one newline, while
    // a lone CR vanishes and joins its neighbours: "lone\rreturn" is read as "lonereturn".
    ASSERT_TRUE(tessel_test::WriteFile(crlf, "Line one\r\nLine two\r\nA lone\rreturn\r\n"));
    EXPECT_TRUE(dialog.LoadEulaFromFile(crlf));
    EXPECT_EQ(eula->GetValue(), "Line one\nLine two\nA lonereturn\n");

    // A load that fails returns false and leaves the text already shown in place.
    EXPECT_FALSE(dialog.LoadEulaFromFile(Resources() + "/missing.txt"));
    EXPECT_FALSE(dialog.LoadEulaFromFile(wxString()));
    EXPECT_EQ(eula->GetValue(), "Line one\nLine two\nA lonereturn\n");

    // An empty text is ignored here; it neither clears the box nor brings the placeholder back.
    dialog.SetEulaText(wxString());
    EXPECT_EQ(eula->GetValue(), "Line one\nLine two\nA lonereturn\n");
    dialog.SetEulaText("Other terms");
    EXPECT_EQ(eula->GetValue(), "Other terms");

    // The answer wxID_NONE lets the dialog really open, so the wxID_YES below comes from the click
    // and not from the hook.
    tessel_test::ModalDialogAnswerer answerer(wxID_NONE);
    EXPECT_EQ(RunModal(&dialog, [&] { PointerClick(dialog.GetLeftButton()); }), wxID_YES);
}

TEST_F(DialogTest, LicenceFileInUtf16IsRead)
{
    QenMessageEulaDialog dialog("Tessel Installer", "m", "l", wxString(), 9, LAYOUT_FOOTER_FIRST);
    const std::string path = Resources() + "/eula16.txt";
    // The length is given because the data contains zero bytes, at which a plain C string would
    // end. The literal is split after \xFE since the A would otherwise be read as another hex
    // digit. The ten bytes are the little-endian byte order mark, A, é, CR and LF.
    const std::string utf16("\xFF\xFE" "A\0\xE9\0\r\0\n\0", 10);
    ASSERT_TRUE(tessel_test::WriteFile(path, utf16));
    EXPECT_TRUE(dialog.LoadEulaFromFile(path));
    wxTextCtrl* eula = wxDynamicCast(dialog.FindWindow(QenMessageEulaDialog::EulaTextId()), wxTextCtrl);
    // The mark and the CR are gone, and é is written here as its two UTF-8 bytes.
    EXPECT_EQ(eula->GetValue(), wxString::FromUTF8("A\xC3\xA9\n"));
}
