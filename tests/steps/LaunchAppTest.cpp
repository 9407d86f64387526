// The launch step resumed at its state: what it starts and how the run ends.
#include "StepsFixture.h"

#include "steps/BootstrapStepLaunchApp.h"

#include <wx/filefn.h>

#include <filesystem>

namespace fs = std::filesystem;

namespace steps_test {
namespace {

class LaunchApp : public StepsTest
{
protected:
    void SetUp() override
    {
        StepsTest::SetUp();
        RealStepsAroundStandIns();
        Recorder().MakeAppBundle(InstallFolder(), "Tessel Tool.app", "tessel-tool");
    }
};

TEST_F(LaunchApp, StartsTheBundleWithTheArgumentTextAsOneArgument)
{
    // The setting is a bundle name, optionally followed by = and a quoted text. Only the outer
    // quotes go: inner quotes, spaces and $(...) stay in the one argument. An empty name or a
    // missing bundle starts nothing, yet the run still ends as done.
    struct Case
    {
        const char* setting;
        int argc;           // -1: nothing started
        const char* args;
    } cases[] = {
        {"Tessel Tool.app", 0, "[]"},
        {"Tessel Tool.app=\"-x -y\"", 1, "[-x -y]"},
        {"Tessel Tool.app=\"a \"b\" $(touch pwned) 'c'\"", 1, "[a \"b\" $(touch pwned) 'c']"},
        {"", -1, ""},
        {"Missing.app", -1, ""},
    };
    const std::string cwd = wxGetCwd().ToStdString();
    // A shell that ran the "touch pwned" text would put the file in the working directory, so it
    // is moved to where the last check looks.
    ASSERT_TRUE(wxSetWorkingDirectory(Env().Root()));
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.setting);
        m_outcomes = 0;
        // Records of the previous case would otherwise count as launches of this one.
        fs::remove_all(Recorder().Folder());
        fs::create_directories(Recorder().Folder());
        LoadConfig(Ini().Set("packages", "tl_launch_app_name", c.setting));
        SaveResumePoint(STATE_FINALIZE, STATE_LAUNCH_APP, 1, InstallFolder());
        RunChain();
        EXPECT_EQ(m_runStatus, BootstrapEvent::DONE);
        EXPECT_FALSE(m_errorFlag);
        const std::vector<Launch> launches = Recorder().WaitForLaunches(c.argc < 0 ? 0 : 1);
        if (c.argc < 0)
        {
            // Waiting for zero launches is over at once, so this gives an unwanted one time to
            // appear.
            tessel_test::PumpEvents(100);
            EXPECT_TRUE(Recorder().Launches().empty());
            continue;
        }
        ASSERT_EQ(launches.size(), 1u);
        EXPECT_EQ(launches[0].argc, c.argc);
        EXPECT_EQ(launches[0].args, c.args);
    }
    wxSetWorkingDirectory(cwd);
    EXPECT_FALSE(fs::exists(Env().Root() + "/pwned"));
}

TEST_F(LaunchApp, NotInstalledIsAnErrorAndStartsNothing)
{
    // Only 1 counts as installed; -1 and 2 show that the step does not take every nonzero flag for
    // a yes.
    for (int flag : {0, -1, 2})
    {
        SCOPED_TRACE(flag);
        m_outcomes = 0;
        LoadConfig(Ini());
        SaveResumePoint(STATE_FINALIZE, STATE_LAUNCH_APP, flag, InstallFolder());
        RunChain();
        EXPECT_EQ(m_runStatus, BootstrapEvent::STEP_EXECUTION_ERROR);
        EXPECT_TRUE(LogContains("Application is not installed"));
    }
    // One wait after the loop covers a late start from any of the three runs.
    tessel_test::PumpEvents(100);
    EXPECT_TRUE(Recorder().Launches().empty());
}

TEST_F(LaunchApp, LaunchApplicationReportsWhatHappened)
{
    LoadConfig(Ini());
    EXPECT_TRUE(BootstrapStepLaunchApp::LaunchApplication(wxString::FromUTF8(InstallFolder()), "Tessel Tool.app", ""));
    EXPECT_FALSE(BootstrapStepLaunchApp::LaunchApplication(wxString::FromUTF8(InstallFolder()), "Missing.app", ""));
    EXPECT_TRUE(LogContains("Cannot start " + InstallFolder() + "/Missing.app: no bundle executable"));
    // The failed call must not add a record to that of the first.
    EXPECT_EQ(Recorder().WaitForLaunches(1).size(), 1u);
}

} // namespace
} // namespace steps_test
