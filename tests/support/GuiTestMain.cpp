// Test main for every test executable: a real wxGTK application (run under Xvfb),
// wx assertions turned into failures, modal dialogs never left waiting for a user.
#include "WxTestSupport.h"

#include <gtest/gtest.h>

#include <wx/app.h>
#include <wx/init.h>
#include <wx/log.h>

namespace {

class TestApp : public wxApp
{
public:
    bool OnInit() override { return true; }
};

} // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);

    tessel_test::AppFactory factory = tessel_test::GetAppFactory();
    wxApp::SetInstance(factory ? factory() : new TestApp());
    if (!wxEntryStart(argc, argv))
    {
        fprintf(stderr, "cannot initialise the toolkit (is DISPLAY set? run under xvfb-run)\n");
        return 2;
    }
    tessel_test::InstallWxAssertHandler();
    // A dialog that no test answers must not hang the run.
    tessel_test::ModalDialogAnswerer fallback(wxID_CANCEL);
    delete wxLog::SetActiveTarget(new wxLogStderr());
    wxLog::SetLogLevel(wxLOG_Warning);

    const int result = RUN_ALL_TESTS();

    wxTheApp->OnExit();
    wxEntryCleanup();
    return result;
}
