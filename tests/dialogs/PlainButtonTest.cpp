/*
 * Tests the push button that the dialogs draw themselves, placed in a plain frame that counts the
 * button events reaching it. Mouse input is mostly sent to the button as events, once with a real
 * pointer, and the look is checked by drawing into a bitmap and comparing pixels. The last tests
 * cover the mouse capture that lasts from press to release: it has to end properly when a modal
 * dialog opens, or when the button or its dialog is deleted meanwhile.
 */
#include "DialogTestSupport.h"

#include "dialogs/DialogPlainButton.h"

#include <gtest/gtest.h>

#include <wx/dcmemory.h>
#include <wx/frame.h>
#include <wx/sizer.h>
#include <wx/timer.h>

namespace {

class PlainButtonTest : public DialogTest
{
protected:
    void SetUp() override
    {
        DialogTest::SetUp();
        m_frame = new wxFrame(nullptr, wxID_ANY, "buttons", wxPoint(20, 20), wxSize(400, 200));
        m_button = new DialogPlainButton(m_frame, wxID_YES, "Yes", wxPoint(20, 20), wxSize(120, 40));
        // Button events travel up to the parent, so binding on the frame counts the clicks of any
        // button in it, including those that tests add later.
        m_frame->Bind(wxEVT_BUTTON, [this](wxCommandEvent& event) {
            ++m_clicks;
            m_lastId = event.GetId();
        });
        m_frame->Show();
        // Lets the frame appear on screen and settle before a test sends input or measures.
        tessel_test::PumpEvents(50);
    }

    void TearDown() override
    {
        // Destroy also deletes the frame's children, so the buttons need no cleanup of their own.
        if (m_frame)
            m_frame->Destroy();
        DialogTest::TearDown();
    }

    wxFrame* m_frame = nullptr;
    DialogPlainButton* m_button = nullptr;
    int m_clicks = 0;
    int m_lastId = 0;
};

// Bounding box of the pixels that differ from the colour at (x0, y0) within the
// inner area (the one-pixel frame left out).
wxRect InkBox(const wxImage& image, const wxColour& background)
{
    // The minima start past the image and the maxima at -1, so the first differing pixel sets all
    // four; maxX still at -1 afterwards means that none was found.
    int minX = image.GetWidth(), minY = image.GetHeight(), maxX = -1, maxY = -1;
    for (int y = 1; y < image.GetHeight() - 1; ++y)
        for (int x = 1; x < image.GetWidth() - 1; ++x)
        {
            // The three channel differences are added up, and only a sum above 60 counts. Yellow
            // text (255, 255, 0) on (200, 0, 0) gives 55 + 255 + 0 = 310, while a pixel off by 20
            // in each channel gives 60 and is left out.
            const int distance = std::abs(image.GetRed(x, y) - background.Red()) +
                                 std::abs(image.GetGreen(x, y) - background.Green()) +
                                 std::abs(image.GetBlue(x, y) - background.Blue());
            if (distance > 60)
            {
                minX = std::min(minX, x);
                minY = std::min(minY, y);
                maxX = std::max(maxX, x);
                maxY = std::max(maxY, y);
            }
        }
    // This wxRect constructor includes both corner points, so a single pixel gives a box of 1 by
    // 1.
    return maxX < 0 ? wxRect() : wxRect(wxPoint(minX, minY), wxPoint(maxX, maxY));
}

wxImage Render(DialogPlainButton* button, bool pressed)
{
    const wxSize size = button->GetClientSize();
    wxBitmap bitmap(size.x, size.y);
    {
        // The inner scope ends the memory DC before the conversion, because a bitmap should not be
        // read while it is still selected into a DC.
        wxMemoryDC dc(bitmap);
        button->DrawButton(dc, pressed);
    }
    return bitmap.ConvertToImage();
}

wxColour Pixel(const wxImage& image, int x, int y)
{
    return wxColour(image.GetRed(x, y), image.GetGreen(x, y), image.GetBlue(x, y));
}

} // namespace

TEST_F(PlainButtonTest, BestSizeIsTheLabelPlusPadding)
{
    DialogPlainButton* button = new DialogPlainButton(m_frame, wxID_NO, "Yes");
    int width = 0, height = 0;
    button->GetTextExtent("Yes", &width, &height);
    // The padding is 90 across and 15 down, with a height of at least 20: a label of 25 by 17
    // gives 115 by 32.
    EXPECT_EQ(button->GetBestSize(), wxSize(width + 90, std::max(height + 15, 20)));

    // An empty label leaves the padding alone as the width.
    button->SetLabel(wxString());
    const wxSize empty = button->GetBestSize();
    EXPECT_EQ(empty.x, 90);
    EXPECT_GE(empty.y, 20);
}

TEST_F(PlainButtonTest, PressThenReleaseAnywhereIsOneClick)
{
    SendMouse(m_button, wxEVT_LEFT_DOWN);
    EXPECT_TRUE(m_button->IsPressed());
    SendMouse(m_button, wxEVT_LEFT_DOWN); // already pressed: ignored
    SendMouse(m_button, wxEVT_LEFT_UP, wxPoint(300, 150)); // outside the button
    EXPECT_FALSE(m_button->IsPressed());
    EXPECT_EQ(m_clicks, 1);
    EXPECT_EQ(m_lastId, wxID_YES);

    // A release counts only after a press, so the click count stays at one.
    SendMouse(m_button, wxEVT_LEFT_UP); // no press before it
    EXPECT_EQ(m_clicks, 1);
}

TEST_F(PlainButtonTest, RealPointerClickReachesTheParent)
{
    PointerClick(m_button);
    EXPECT_EQ(m_clicks, 1);
    EXPECT_FALSE(m_button->IsPressed());
}

TEST_F(PlainButtonTest, PressedLookIsSolidAndShiftsTheLabel)
{
    // The colours differ from one part to the next, so each pixel read below shows which setting
    // was used. Equal start and end colours make a half flat and allow an exact comparison.
    m_button->m_bgTopStart = *wxWHITE;
    m_button->m_bgTopEnd = *wxBLACK;
    m_button->m_bgBottomStart = wxColour(0, 0, 200);
    m_button->m_bgBottomEnd = wxColour(0, 0, 200);
    m_button->m_bgClickedTop = wxColour(200, 0, 0);
    m_button->m_bgClickedBottom = wxColour(200, 0, 0);
    m_button->m_textColour = wxColour(255, 255, 0);
    m_button->m_textColourClicked = wxColour(0, 255, 0);
    const wxSize size = m_button->GetClientSize();
    // The looks without the focus mark: the focus goes to another window.
    wxWindow* other = new wxWindow(m_frame, wxID_ANY, wxPoint(200, 20), wxSize(20, 20));
    other->SetFocus();
    tessel_test::PumpEvents(30);
    ASSERT_FALSE(m_button->HasFocus());

    const wxImage normal = Render(m_button, false);
    // Top half: a gradient from white down to black; bottom half flat.
    EXPECT_GT(normal.GetRed(3, 2), normal.GetRed(3, size.y / 2 - 2));
    EXPECT_EQ(Pixel(normal, 3, size.y - 3), wxColour(0, 0, 200));

    const wxImage pressed = Render(m_button, true);
    EXPECT_EQ(Pixel(pressed, 3, 2), wxColour(200, 0, 0));
    EXPECT_EQ(Pixel(pressed, 3, size.y - 3), wxColour(200, 0, 0));

    // The label, measured on a flat background, moves one pixel right and down.
    m_button->m_bgTopEnd = m_button->m_bgTopStart = wxColour(200, 0, 0);
    m_button->m_bgBottomEnd = m_button->m_bgBottomStart = wxColour(200, 0, 0);
    // With the same text colour in both looks, only the position of the label can make the two
    // boxes differ.
    m_button->m_textColourClicked = m_button->m_textColour;
    const wxRect up = InkBox(Render(m_button, false), wxColour(200, 0, 0));
    const wxRect down = InkBox(Render(m_button, true), wxColour(200, 0, 0));
    ASSERT_FALSE(up.IsEmpty());
    EXPECT_EQ(down.GetTopLeft(), up.GetTopLeft() + wxPoint(1, 1));
}

TEST_F(PlainButtonTest, HandCursorIsSetOnceUntilThePointerIsSeenOutside)
{
    EXPECT_FALSE(m_button->HandCursorSet());
    SendMouse(m_button, wxEVT_MOTION);
    EXPECT_TRUE(m_button->HandCursorSet());
    EXPECT_TRUE(m_button->GetCursor().IsOk());

    // The button is 120 by 40, so this point lies outside it and clears the flag; the next motion
    // inside has to set the cursor anew.
    SendMouse(m_button, wxEVT_MOTION, wxPoint(500, 500));
    EXPECT_FALSE(m_button->HandCursorSet());
    SendMouse(m_button, wxEVT_MOTION);
    EXPECT_TRUE(m_button->HandCursorSet());
}

TEST_F(PlainButtonTest, RelabellingChangesTheTextAndTheBestSize)
{
    const wxSize before = m_button->GetBestSize();
    m_button->SetLabel("A much longer label");
    EXPECT_EQ(m_button->GetLabel(), "A much longer label");
    EXPECT_GT(m_button->GetBestSize().x, before.x);
    // Setting the label it already has must leave the text as it is.
    m_button->SetLabel("A much longer label");
    EXPECT_EQ(m_button->GetLabel(), "A much longer label");
}

// Opening a modal dialog ends the toolkit's grab: the press ends without a click.
TEST_F(PlainButtonTest, ModalDialogOpenedDuringAPressTakesTheCapture)
{
    SendMouse(m_button, wxEVT_LEFT_DOWN);
    ASSERT_TRUE(m_button->IsPressed());

    wxDialog other(nullptr, wxID_ANY, "other");
    const int result = RunModal(&other, [&] { other.EndModal(wxID_OK); });
    EXPECT_EQ(result, wxID_OK);

    EXPECT_FALSE(m_button->IsPressed());
    // The press is already over, so this late release must not be taken as the end of a click.
    SendMouse(m_button, wxEVT_LEFT_UP);
    EXPECT_EQ(m_clicks, 0);
}

TEST_F(PlainButtonTest, ButtonDeletedWhilePressedLeavesNoCapture)
{
    SendMouse(m_button, wxEVT_LEFT_DOWN);
    ASSERT_TRUE(m_button->IsPressed());
    delete m_button;
    // The button no longer exists, and the pointer is cleared so that nothing can reach it by
    // mistake.
    m_button = nullptr;
    EXPECT_EQ(wxWindow::GetCapture(), nullptr);

    // The frame goes on working: a new button can take and release the capture.
    DialogPlainButton* again = new DialogPlainButton(m_frame, wxID_NO, "No");
    again->SetSize(20, 80, 100, 30);
    SendClick(again);
    EXPECT_EQ(m_clicks, 1);
    EXPECT_EQ(m_lastId, wxID_NO);
}

TEST_F(PlainButtonTest, DialogDeletedByItsOwnClickHandler)
{
    // The dialog lives on the heap because its own click handler deletes it.
    wxDialog* dialog = new wxDialog(nullptr, wxID_ANY, "closing");
    DialogPlainButton* button = new DialogPlainButton(dialog, wxID_CLOSE, "Close");
    dialog->SetSizerAndFit(new wxBoxSizer(wxVERTICAL));
    dialog->GetSizer()->Add(button, 0, wxALL, 10);
    // The first fit ran on an empty sizer, so the size is worked out again now that the button is
    // in it.
    dialog->Fit();
    dialog->Show();
    tessel_test::PumpEvents(30);
    // Deleting the dialog takes the button with it while the button's click is still being
    // delivered, so the button's code must not touch its members once the event has been sent.
    dialog->Bind(wxEVT_BUTTON, [&](wxCommandEvent&) { delete dialog; });
    SendClick(button);
    EXPECT_EQ(wxWindow::GetCapture(), nullptr);
}
