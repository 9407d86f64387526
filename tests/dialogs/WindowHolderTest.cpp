// The holder of a top-level window hides it at once and leaves its deletion to the
// toolkit, so a window released from one of its own handlers is never used freed.
#include "DialogTestSupport.h"

#include "dialogs/QenProgressDialog.h"
#include "dialogs/WindowHolder.h"

#include <gtest/gtest.h>

#include <wx/app.h>
#include <wx/weakref.h>

namespace {

class WindowHolderTest : public DialogTest
{
};

} // namespace

TEST_F(WindowHolderTest, ReleaseHidesNowAndDeletesWhenIdle)
{
    WindowHolder<QenProgressDialog> holder(
        new QenProgressDialog("Tessel Installer", "Downloading...", 100, nullptr, PROGRESS_CAN_ABORT));
    holder->Show(true);
    tessel_test::PumpEvents(30);
    wxWeakRef<QenProgressDialog> watch(holder.get());

    holder.reset();
    ASSERT_TRUE(watch) << "deleted outright";
    EXPECT_FALSE(watch->IsShown());
    EXPECT_TRUE(wxTheApp->IsScheduledForDestruction(watch.get()));
    EXPECT_TRUE(tessel_test::RunEventLoopUntil([&] { return !watch; }));
}

TEST_F(WindowHolderTest, ReleaseFromTheWindowsOwnHandler)
{
    WindowHolder<QenProgressDialog> holder(
        new QenProgressDialog("Tessel Installer", "Downloading...", 100, nullptr, PROGRESS_CAN_ABORT));
    wxWeakRef<QenProgressDialog> watch(holder.get());
    bool stillThere = false;
    holder->Bind(wxEVT_BUTTON, [&](wxCommandEvent& event) {
        holder.reset();
        // The handler goes on with its window, as the toolkit's caller does.
        stillThere = watch && watch->GetId() != wxID_ANY;
        event.Skip(false);
    });
    holder->Show(true);
    tessel_test::PumpEvents(30);
    wxCommandEvent click(wxEVT_BUTTON, wxID_CANCEL);
    click.SetEventObject(holder.get());
    holder->ProcessWindowEvent(click);
    EXPECT_TRUE(stillThere);
    EXPECT_TRUE(tessel_test::RunEventLoopUntil([&] { return !watch; }));
}
