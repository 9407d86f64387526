/*
 * Tests the progress dialog as its owner drives it: Open shows a dialog in a given style, Update
 * and Pulse move it on, and their return value tells the owner whether to continue. The tests
 * follow the state from Continue or Uncancelable to Finished or Canceled, and check the gauge, the
 * message and the single button at each stage. The later ones cover totals beyond the int range,
 * waiting for the user at the end, clicks handled in the middle of an update, and a dialog deleted
 * while another box is open.
 */
#include "DialogTestSupport.h"

#include "dialogs/DialogPlainButton.h"
#include "dialogs/QenProgressDialog.h"

#include <gtest/gtest.h>

#include <wx/button.h>
#include <wx/display.h>
#include <wx/evtloop.h>
#include <wx/gauge.h>
#include <wx/stattext.h>
#include <wx/timer.h>
#include <wx/uiaction.h>

#include <climits>
#include <memory>

namespace {

class ProgressDialogTest : public DialogTest
{
protected:
    // Builds the new dialog first and then deletes the one from an earlier call, so pointers from
    // that earlier call are no longer valid afterwards.
    QenProgressDialog* Open(unsigned style, const wxString& message = "Downloading...", int maximum = 100)
    {
        m_dialog.reset(new QenProgressDialog("Tessel Installer", message, maximum, nullptr, style));
        m_dialog->SetBannerText("Installation");
        m_dialog->Show(true);
        tessel_test::PumpEvents(30);
        return m_dialog.get();
    }

    wxStaticText* Message() const
    {
        return wxDynamicCast(m_dialog->FindWindow(QenProgressDialog::MessageTextId()), wxStaticText);
    }

    // The same button is relabelled "Close" when an abortable dialog finishes. It is null for a
    // dialog made without a cancel button.
    DialogPlainButton* Cancel() const { return m_dialog->GetRightButton(); }

    std::unique_ptr<QenProgressDialog> m_dialog;
};

} // namespace

TEST_F(ProgressDialogTest, ReachingTheMaximumFinishes)
{
    struct Case
    {
        unsigned style;
        bool closeEnabled;
        const char* buttonLabel;
    };
    // Only the abortable dialog turns its button into an enabled "Close"; the other one finishes
    // with "Cancel" still disabled.
    const Case cases[] = {
        {PROGRESS_CAN_ABORT | PROGRESS_NO_WAIT_AT_END, true, "Close"},
        {PROGRESS_NO_WAIT_AT_END, false, "Cancel"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.style);
        QenProgressDialog* dialog = Open(c.style);
        EXPECT_EQ(dialog->GetState(), (c.style & PROGRESS_CAN_ABORT) ? QenProgressDialog::Continue
                                                                      : QenProgressDialog::Uncancelable);
        EXPECT_EQ(Cancel()->IsEnabled(), (c.style & PROGRESS_CAN_ABORT) != 0);
        EXPECT_TRUE(dialog->Update(40, "Downloading... ( 40%)"));
        EXPECT_EQ(dialog->GetGauge()->GetValue(), 40);
        EXPECT_EQ(Message()->GetLabel(), "Downloading... ( 40%)");

        EXPECT_TRUE(dialog->Update(100));
        EXPECT_EQ(dialog->GetState(), QenProgressDialog::Finished);
        EXPECT_EQ(Message()->GetLabel(), "Done.");
        // "Done." is only what the screen shows: GetMessage still returns the last text the owner
        // passed.
        EXPECT_EQ(dialog->GetMessage(), "Downloading... ( 40%)");
        EXPECT_EQ(Cancel()->IsEnabled(), c.closeEnabled);
        EXPECT_EQ(Cancel()->GetLabel(), c.buttonLabel);
        EXPECT_EQ(Cancel()->GetId(), wxID_CANCEL);

        // A repeated update at the maximum leaves "Done." in place, and only a text of the owner's
        // own replaces it.
        EXPECT_TRUE(dialog->Update(100));
        EXPECT_EQ(Message()->GetLabel(), "Done.");
        EXPECT_TRUE(dialog->Update(100, "All set"));
        EXPECT_EQ(Message()->GetLabel(), "All set");
    }
}

TEST_F(ProgressDialogTest, CancelIsReportedByTheNextUpdateOrPulse)
{
    QenProgressDialog* dialog = Open(PROGRESS_CAN_ABORT | PROGRESS_SMOOTH | PROGRESS_NO_WAIT_AT_END);
    EXPECT_TRUE(dialog->GetGauge()->HasFlag(wxGA_SMOOTH));
    EXPECT_TRUE(dialog->Update(30));
    // Pulse and a normal update can follow each other in any order until the dialog is cancelled,
    // and both return true.
    EXPECT_TRUE(dialog->Pulse("Working..."));
    EXPECT_TRUE(dialog->Update(30));
    SendClick(Cancel());
    EXPECT_EQ(dialog->GetState(), QenProgressDialog::Canceled);
    EXPECT_FALSE(Cancel()->IsEnabled());
    EXPECT_TRUE(dialog->IsShown()); // the owner removes it

    // After a cancel the update returns false and changes nothing: the gauge stays at 30 and the
    // new text is dropped.
    EXPECT_FALSE(dialog->Update(60, "never shown"));
    EXPECT_EQ(dialog->GetGauge()->GetValue(), 30);
    EXPECT_NE(Message()->GetLabel(), "never shown");
    EXPECT_FALSE(dialog->Pulse());
    // Even reaching the maximum does not turn a cancelled dialog into a finished one.
    EXPECT_FALSE(dialog->Update(100));
    EXPECT_EQ(dialog->GetState(), QenProgressDialog::Canceled);
}

// Updates that come faster than the screen is repainted: each leaves the newest value
// and text on the bar and the message (painted with the next repaint), and the
// maximum is never held back.
TEST_F(ProgressDialogTest, QuickUpdatesKeepTheNewestValueAndText)
{
    QenProgressDialog* dialog = Open(PROGRESS_CAN_ABORT | PROGRESS_NO_WAIT_AT_END);
    ASSERT_TRUE(dialog->Update(10, "Installing... ( 10%)"));
    // Fifty updates in a row, from 11 to 60. The format pads the number to three places, so 60
    // gives "( 60%)" with a space in front.
    for (int value = 11; value <= 60; ++value)
        ASSERT_TRUE(dialog->Update(value, wxString::Format("Installing... (%3d%%)", value)));
    EXPECT_EQ(dialog->GetGauge()->GetValue(), 60);
    EXPECT_EQ(Message()->GetLabel(), "Installing... ( 60%)");
    EXPECT_TRUE(dialog->Update(100));
    EXPECT_EQ(dialog->GetState(), QenProgressDialog::Finished);
    EXPECT_EQ(dialog->GetGauge()->GetValue(), 100);
    EXPECT_EQ(Message()->GetLabel(), "Done.");
}

TEST_F(ProgressDialogTest, CloseBoxFollowsTheState)
{
    QenProgressDialog* dialog = Open(PROGRESS_NO_WAIT_AT_END);
    // A dialog that cannot be aborted ignores its close box, and the work goes on.
    CloseBox(dialog);
    EXPECT_TRUE(dialog->IsShown());
    EXPECT_EQ(dialog->GetState(), QenProgressDialog::Uncancelable);
    EXPECT_TRUE(dialog->Update(50));

    dialog = Open(PROGRESS_CAN_ABORT | PROGRESS_NO_WAIT_AT_END);
    // While work is running the close box acts like the cancel button: it changes the state but
    // leaves the dialog on screen.
    CloseBox(dialog);
    EXPECT_TRUE(dialog->IsShown());
    EXPECT_EQ(dialog->GetState(), QenProgressDialog::Canceled);
    EXPECT_FALSE(Cancel()->IsEnabled());

    dialog = Open(PROGRESS_CAN_ABORT | PROGRESS_NO_WAIT_AT_END);
    EXPECT_TRUE(dialog->Update(100));
    // Once the work is finished, the close box does hide the dialog.
    CloseBox(dialog);
    EXPECT_FALSE(dialog->IsShown());

    dialog = Open(PROGRESS_CAN_ABORT | PROGRESS_NO_WAIT_AT_END);
    EXPECT_TRUE(dialog->Update(100));
    SendClick(Cancel()); // now "Close"
    EXPECT_FALSE(dialog->IsShown());
    // The button keeps its id when it is relabelled, so closing a finished dialog still returns
    // wxID_CANCEL.
    EXPECT_EQ(dialog->GetReturnCode(), wxID_CANCEL);
}

TEST_F(ProgressDialogTest, WithoutCancelButtonTheNoticeLeadsTheRow)
{
    QenProgressDialog* dialog = Open(PROGRESS_SMOOTH | PROGRESS_NO_WAIT_AT_END | PROGRESS_NO_CANCEL_BUTTON);
    EXPECT_EQ(dialog->GetLeftButton(), nullptr);
    EXPECT_EQ(dialog->GetRightButton(), nullptr);
    EXPECT_EQ(dialog->GetLayoutMode(), LAYOUT_FOOTER_FIRST);
    // Left alignment has no bit of its own in wxWidgets, so it shows as the absence of the other
    // two flags.
    EXPECT_EQ(dialog->GetFooterNotice()->GetWindowStyle() & (wxALIGN_RIGHT | wxALIGN_CENTRE_HORIZONTAL), 0);
    // Finishing has to work with no button to relabel or enable.
    EXPECT_TRUE(dialog->Update(100));
    EXPECT_EQ(dialog->GetState(), QenProgressDialog::Finished);

    dialog = Open(PROGRESS_CAN_ABORT);
    EXPECT_EQ(dialog->GetLayoutMode(), LAYOUT_FOOTER_BETWEEN);
}

TEST_F(ProgressDialogTest, MessageLineAndBar)
{
    QenProgressDialog* dialog = Open(PROGRESS_CAN_ABORT | PROGRESS_NO_WAIT_AT_END, wxString());
    // An empty message at creation is shown as fifty spaces.
    EXPECT_EQ(Message()->GetLabel(), wxString(' ', 50));
    EXPECT_TRUE(Message()->HasFlag(wxST_ELLIPSIZE_END));
    EXPECT_EQ(Message()->GetFont().GetPointSize(), 12);
    EXPECT_EQ(Message()->GetForegroundColour(), wxColour("#102030"));

    // An empty text in an update means no change, so the spaces stay.
    EXPECT_TRUE(dialog->Update(10, wxString()));
    EXPECT_EQ(Message()->GetLabel(), wxString(' ', 50));

    // The 412 characters are kept whole in the label, while the control itself stays within the
    // dialog's width.
    const wxString longText = "Downloading " + wxString('x', 400);
    EXPECT_TRUE(dialog->Update(20, longText));
    EXPECT_EQ(Message()->GetLabel(), longText); // shortened on screen only
    EXPECT_LE(Message()->GetSize().x, dialog->GetClientSize().x);

    // The bar asks for a third of the display width but no more than 300: a width of 750 gives
    // 250, and 1920 gives 300 instead of 640.
    const int expectedWidth = std::min(wxGetClientDisplayRect().width / 3, 300);
    EXPECT_EQ(dialog->GetGauge()->GetMinSize().x, expectedWidth);
    EXPECT_EQ(dialog->GetGauge()->GetRange(), 100);
}

TEST_F(ProgressDialogTest, RangeChangesOnlyForAPositiveMaximum)
{
    QenProgressDialog* dialog = Open(PROGRESS_CAN_ABORT | PROGRESS_NO_WAIT_AT_END);
    // Zero and negative values are ignored and the old range of 100 stays in force.
    dialog->SetRange(0);
    dialog->SetRange(-5);
    EXPECT_EQ(dialog->GetGauge()->GetRange(), 100);
    EXPECT_EQ(dialog->GetMaximum(), 100);
    dialog->SetRange(250);
    EXPECT_EQ(dialog->GetGauge()->GetRange(), 250);
    EXPECT_EQ(dialog->GetMaximum(), 250);
    // With a maximum of 250, the value 100 no longer finishes the dialog.
    EXPECT_TRUE(dialog->Update(100));
    EXPECT_EQ(dialog->GetState(), QenProgressDialog::Continue);
}

TEST_F(ProgressDialogTest, ValuesOutsideTheRangeAreClamped)
{
    QenProgressDialog* dialog = Open(PROGRESS_CAN_ABORT | PROGRESS_NO_WAIT_AT_END);
    // A negative value is raised to zero and still counts as a normal update.
    EXPECT_TRUE(dialog->Update(-20));
    EXPECT_EQ(dialog->GetGauge()->GetValue(), 0);
    // Past the maximum: the bar is full but the work is not done.
    EXPECT_TRUE(dialog->Update(150, "Downloading... (150%)"));
    EXPECT_EQ(dialog->GetGauge()->GetValue(), 100);
    EXPECT_EQ(dialog->GetState(), QenProgressDialog::Continue);
    EXPECT_EQ(Message()->GetLabel(), "Downloading... (150%)");
    EXPECT_EQ(Cancel()->GetLabel(), "Cancel");
    // The gauge already stands at 100 from the clamped value, yet only an update with exactly the
    // maximum ends the work.
    EXPECT_TRUE(dialog->Update(100));
    EXPECT_EQ(dialog->GetState(), QenProgressDialog::Finished);
    EXPECT_EQ(Message()->GetLabel(), "Done.");
}

TEST_F(ProgressDialogTest, TotalsAboveTheIntRangeAreScaled)
{
    QenProgressDialog* dialog = Open(PROGRESS_CAN_ABORT | PROGRESS_NO_WAIT_AT_END);
    // The first argument is the high 32-bit word, so the total is 4,294,967,296 + 2,000,000,000.
    const wxULongLong total(1, 2000000000u); // 6,294,967,296 bytes
    dialog->SetRange(total);
    const int range = dialog->GetGauge()->GetRange();
    // The total is scaled down to fit an int, but not further than needed: a quarter,
    // 1,573,741,824, would pass, while an eighth, 786,870,912, would lie below half of INT_MAX.
    EXPECT_GT(range, INT_MAX / 2);
    EXPECT_LE(range, INT_MAX);

    EXPECT_TRUE(dialog->Update(total / 2));
    // Scaling rounds, so the middle may be off by up to two units.
    EXPECT_NEAR(dialog->GetGauge()->GetValue(), range / 2, 2);
    EXPECT_EQ(dialog->GetState(), QenProgressDialog::Continue);
    // The rule for small ranges holds for scaled ones too: a value past the total fills the bar
    // without finishing.
    EXPECT_TRUE(dialog->Update(total * 2));
    EXPECT_EQ(dialog->GetGauge()->GetValue(), range);
    EXPECT_EQ(dialog->GetState(), QenProgressDialog::Continue);
    EXPECT_TRUE(dialog->Update(total));
    EXPECT_EQ(dialog->GetState(), QenProgressDialog::Finished);
}

TEST_F(ProgressDialogTest, WithoutNoWaitTheLastUpdateWaitsForClose)
{
    QenProgressDialog* dialog = Open(PROGRESS_CAN_ABORT);
    bool returned = false;
    bool wasModal = false;
    // Without the no-wait flag, Update(100) does not return until the user closes the dialog, so
    // the click has to come from a callback that runs meanwhile.
    WhileModal(
        dialog,
        [&] {
            // The click runs before Update has returned, which shows that Update was the call that
            // waited.
            wasModal = !returned;
            PointerClick(Cancel());
        },
        [&] { returned = dialog->Update(100); });
    EXPECT_TRUE(returned);
    EXPECT_TRUE(wasModal);
    EXPECT_EQ(dialog->GetReturnCode(), wxID_CANCEL);
    EXPECT_FALSE(dialog->IsShown());
}

TEST_F(ProgressDialogTest, UpdatesYieldForClicksUnlessNoYield)
{
    for (bool noYield : {false, true})
    {
        SCOPED_TRACE(noYield ? "no yield" : "yield");
        // The steps update from inside the running event loop.
        wxGUIEventLoop loop;
        // Makes this loop the active one until the end of the block, as it would be for a step
        // called from a running program.
        wxEventLoopActivator activate(&loop);
        QenProgressDialog* dialog =
            Open(PROGRESS_CAN_ABORT | PROGRESS_NO_WAIT_AT_END | (noYield ? PROGRESS_NO_YIELD : 0u));
        ASSERT_TRUE(dialog->Update(40));
        // The owner's own handler runs first, like the download step's.
        bool nestedResult = false;
        int nestedCalls = 0;
        // wxWidgets runs the handler bound last before earlier ones, so this one updates before
        // the dialog sees the click. Skip then passes the event on, and the dialog's own cancel
        // handling can follow.
        dialog->Bind(wxEVT_BUTTON, [&](wxCommandEvent& event) {
            ++nestedCalls;
            nestedResult = dialog->Update(70);
            event.Skip();
        }, wxID_CANCEL);

        // A real click, waiting in the queue when the update starts.
        QueuePointerClick(Cancel());

        // When yielding, this update handles the waiting click itself: the owner's handler runs,
        // the dialog is cancelled, and the update that began as a normal one returns false.
        const bool result = dialog->Update(50);
        if (noYield)
        {
            // Without yielding the click stays in the queue, so the update succeeds and the
            // handler has not run yet.
            EXPECT_TRUE(result);
            EXPECT_EQ(nestedCalls, 0);
            tessel_test::PumpEvents(100); // the click is seen only now
            EXPECT_EQ(nestedCalls, 1);
            EXPECT_TRUE(nestedResult); // an ordinary update: the owner's handler runs first
            EXPECT_EQ(dialog->GetGauge()->GetValue(), 70);
            // The cancel took effect after the handler's update, so it is the next update that
            // reports it.
            EXPECT_FALSE(dialog->Update(60));
        }
        else
        {
            EXPECT_FALSE(result);
            EXPECT_EQ(nestedCalls, 1);
            EXPECT_TRUE(nestedResult); // nested: answered at once, nothing changed
            // Neither the 50 of the outer update nor the 70 of the nested one reached the bar.
            EXPECT_EQ(dialog->GetGauge()->GetValue(), 40);
        }
        EXPECT_EQ(dialog->GetState(), QenProgressDialog::Canceled);
    }
}

// Shift+A while a step works: the About box holds back queued work, so a step that
// deletes its dialog on a queued event does so only after the box is closed.
TEST_F(ProgressDialogTest, DialogDeletedByQueuedWorkWaitsForTheAboutBox)
{
    QenProgressDialog* dialog = Open(PROGRESS_CAN_ABORT | PROGRESS_NO_WAIT_AT_END);
    // The queued work below deletes the dialog, so the fixture has to give up ownership or it
    // would be deleted twice.
    QenProgressDialog* owned = m_dialog.release();

    bool deleted = false;
    bool deletedWhileAboutOpen = false;
    bool aboutRan = false;
    wxDialog* about = nullptr;
    tessel_test::ModalDialogAnswerer answerer(wxID_CANCEL);
    // Runs when the About box is about to open. It keeps the box for the timer, queues the
    // deletion, and returns wxID_NONE so that the box really opens.
    answerer.QueueAnswer([&](wxDialog* box, const tessel_test::ModalDialogRecord& record) {
        EXPECT_EQ(record.caption, "About Dialog");
        about = box;
        // The step's download finishes now and deletes its dialog.
        wxTheApp->CallAfter([&] {
            delete owned;
            deleted = true;
        });
        return wxID_NONE;
    });

    wxTimer closer;
    closer.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        // The timer keeps firing until the box is in its modal loop, since it cannot be closed
        // through its button before that.
        if (!about || !about->IsModal())
            return;
        closer.Stop();
        aboutRan = true;
        // Taken just before the box is closed, so it tells whether the queued deletion ran while
        // the box was open.
        deletedWhileAboutOpen = deleted;
        // Stands for a click on OK: the event carries the button's id and names the button as its
        // source.
        wxCommandEvent ok(wxEVT_BUTTON, wxID_OK);
        ok.SetEventObject(about->FindWindow(wxID_OK));
        about->GetEventHandler()->ProcessEvent(ok);
    });
    closer.Start(200);

    wxCommandEvent shiftA(wxEVT_MENU, ID_SHOW_ABOUT);
    // Opens the About box and returns only after the timer has closed it.
    dialog->GetEventHandler()->ProcessEvent(shiftA);
    closer.Stop();

    EXPECT_TRUE(aboutRan);
    EXPECT_FALSE(deletedWhileAboutOpen);
    // The deletion was held back, not lost: it has to happen once events are processed again,
    // within two seconds.
    EXPECT_TRUE(tessel_test::RunEventLoopUntil([&] { return deleted; }, 2000));
}
