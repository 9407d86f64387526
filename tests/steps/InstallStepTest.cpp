// Install step: the archive is extracted into the install folder with its record, and
// every failure, cancel and undo leaves nothing behind.
#include "steps/BootstrapStepInstall.h"
#include "base/CommonSingleton.h"
#include "record/InstallerLogSingleton.h"
#include "RunProgram.h"
#include "StepsFixture.h"
#include "dialogs/QenProgressDialog.h"

#include <wx/eventfilter.h>

#include <filesystem>

#include <sys/stat.h>

namespace fs = std::filesystem;
using steps_test::StepsTest;

namespace {

// Presses Cancel in the first progress dialog that appears.
class CancelFirstProgressDialog : public wxEventFilter
{
public:
    // Registration covers the whole application from here until the destructor runs, so the
    // instance has to be in scope while the chain runs.
    CancelFirstProgressDialog() { wxEvtHandler::AddFilter(this); }
    ~CancelFirstProgressDialog() override { wxEvtHandler::RemoveFilter(this); }

    int FilterEvent(wxEvent& event) override
    {
        // The cast gives null for events of other objects and for events with no object, so only a
        // progress dialog that is already on screen gets the click.
        QenProgressDialog* dialog = dynamic_cast<QenProgressDialog*>(event.GetEventObject());
        if (!m_done && dialog && dialog->IsShown())
        {
            // Set before the click is sent: the click passes through this same filter with the
            // dialog as its object, and a flag still unset would send another click from inside
            // the first without end.
            m_done = true;
            wxCommandEvent click(wxEVT_BUTTON, wxID_CANCEL);
            click.SetEventObject(dialog);
            dialog->ProcessWindowEvent(click);
        }
        // Event_Skip lets the event go on to its normal handlers; the filter only watches.
        return Event_Skip;
    }

    // Lets a test prove that a dialog was really met, since a filter that never fired would
    // otherwise go unnoticed.
    bool Done() const { return m_done; }

private:
    bool m_done = false;
};

class InstallStepTest : public StepsTest
{
protected:
    void SetUp() override
    {
        StepsTest::SetUp();
        StandInsAroundStepUnderTest();
    }

    // A tar.gz built from the files in this test's own folder; returns its path.
    std::string MakeArchive(const std::vector<steps_test::PackageFile>& files)
    {
        const std::string staging = Env().Root() + "/pkg";
        // A test may call this more than once; without the removal, files of the earlier call
        // would get into the next archive.
        fs::remove_all(staging);
        fs::create_directories(staging);
        for (const auto& file : files)
        {
            EXPECT_TRUE(tessel_test::WriteFile(staging + "/" + file.name, file.content));
            // The mode is set outright, so what tar stores does not depend on the umask. The
            // executable bit checked after extraction starts here.
            fs::permissions(staging + "/" + file.name, static_cast<fs::perms>(file.mode));
        }
        // The path is the same for every call in a test, so a later archive replaces the earlier
        // one.
        const std::string archive = Env().Root() + "/downloads/package.tar.gz";
        fs::create_directories(Env().Root() + "/downloads");
        EXPECT_EQ(tessel_test::RunProgram({"tar", "-C", staging, "-czf", archive, "."}), 0);
        return archive;
    }

    // laterStatus is how the step after the install ends. With STATUS_ERROR the install itself
    // succeeds first and is then undone, which is how the undo tests reach the undo of a complete
    // installation.
    void SeedInstall(const std::string& archive, int laterStatus = STATUS_DONE)
    {
        // An empty path leaves the download location unset, which is the "no archive named" case,
        // not the same as a path to an absent file.
        Seed(STATE_INSTALL, [=](BootstrapContext* context) {
            if (!archive.empty())
                context->SetApplicationDownloadDir(archive);
        });
        EndWith(STATE_INSTALL_SC, laterStatus);
    }

    // The bundle name has a space, and one file of the three is executable, so both the path
    // handling and the kept modes are put to the test.
    const std::vector<steps_test::PackageFile> kApp = {
        {"Tessel Tool.app/Contents/Info.plist", "<plist/>", 0644},
        {"Tessel Tool.app/Contents/MacOS/tessel-tool", "#!binary", 0755},
        {"Tessel Tool.app/Contents/Resources/readme.txt", "hello", 0644},
    };
};

TEST_F(InstallStepTest, ProgressTexts)
{
    // One of three files is 33 percent, padded to three places so that the text keeps its width up
    // to 100. A total of zero has no percentage and gives the malformed text instead.
    EXPECT_EQ(BootstrapStepInstall::ProgressText(1, 3), "Installing... ( 33%)");
    EXPECT_EQ(BootstrapStepInstall::ProgressText(3, 3), "Installing... (100%)");
    EXPECT_EQ(BootstrapStepInstall::ProgressText(0, 0), "Package unpacking malformed ... !");
}

TEST_F(InstallStepTest, ExtractsIntoTheInstallFolderAndRecordsIt)
{
    SeedInstall(MakeArchive(kApp));
    RunChain();
    EXPECT_EQ(Result().runStatus, BootstrapEvent::DONE);
    // No undo entry follows the two executions, so the run went forward to its end.
    EXPECT_EQ(Journal(), (std::vector<std::string>{"exec 1", "exec 6"}));
    const std::string app = InstallDir() + "/Tessel Tool.app";
    EXPECT_EQ(tessel_test::ReadFile(app + "/Contents/Resources/readme.txt"), "hello");
    EXPECT_NE(fs::status(app + "/Contents/MacOS/tessel-tool").permissions() & fs::perms::owner_exec, fs::perms::none);
    // Starts at a value the check below refuses, so the 1 must come from the getter.
    int installed = -1;
    EXPECT_EQ(Context()->GetApplicationInstalled(installed), wxString(InstallDir()));
    EXPECT_EQ(installed, 1);
    EXPECT_TRUE(DialogTexts().empty());

    CommonSingleton<InstallerLogSingleton>::Destroy(); // flushes the record
    const std::string record = tessel_test::ReadFile(InstallDir() + "/Install.log");
    EXPECT_NE(record.find("[Files]"), std::string::npos) << record;
    EXPECT_NE(record.find("readme.txt"), std::string::npos) << record;
}

TEST_F(InstallStepTest, UndoRemovesTheFolderItMadeButNoPreference)
{
    ASSERT_TRUE(tessel_test::WriteFile(PreferencesFile(), "<plist/>"));
    // The archive is good and the later step fails, so there is a finished installation to take
    // back.
    SeedInstall(MakeArchive(kApp), STATUS_ERROR);
    RunChain();
    EXPECT_EQ(Result().runStatus, BootstrapEvent::STEP_EXECUTION_ERROR);
    // The failing step is undone too, and the undo runs in the reverse order of execution.
    EXPECT_EQ(Journal(), (std::vector<std::string>{"exec 1", "exec 6", "undo 6", "undo 1"}));
    EXPECT_FALSE(fs::exists(Env().DataHome() + "/Acme")) << "both levels the step made are gone";
    EXPECT_EQ(tessel_test::ReadFile(PreferencesFile()), "<plist/>") << "an earlier run's values stay";
}

// With umask 0 the folders the step makes are still not writable by others.
TEST_F(InstallStepTest, FoldersItMakesAre0755WhateverTheUmask)
{
    SeedInstall(MakeArchive(kApp));
    // The umask belongs to the whole process. At 0 it hides nothing, so a folder made with mode
    // 0777 would show up as 0777; the saved value goes back before any check can leave the test.
    const mode_t saved = ::umask(0);
    RunChain();
    ::umask(saved);
    EXPECT_EQ(Result().runStatus, BootstrapEvent::DONE);
    for (const std::string& level : {Env().DataHome() + "/Acme", InstallDir()})
    {
        struct stat st {};
        ASSERT_EQ(::stat(level.c_str(), &st), 0) << level;
        // The mask 07777 drops the file type from st_mode but keeps the setuid, setgid and sticky
        // bits, so a stray one of those fails the check as well.
        EXPECT_EQ(st.st_mode & 07777, 0755u) << level;
    }
}

TEST_F(InstallStepTest, EarlierRecordKeptAsideGoesWhenTheRunIsDone)
{
    const std::string earlier = "[Files]\n" + InstallDir() + "/earlier.txt=1\n";
    ASSERT_TRUE(tessel_test::WriteFile(InstallDir() + "/Install.log", earlier));
    SeedInstall(MakeArchive(kApp));
    RunChain();
    EXPECT_EQ(Result().runStatus, BootstrapEvent::DONE);
    EXPECT_TRUE(fs::exists(InstallDir() + "/.Install.log.tessel-kept")) << "kept while the run may be undone";
    // Only this call lies between the two checks on the kept copy, so ending the run is what
    // removes it, not the success of the chain.
    EndRun();
    EXPECT_FALSE(fs::exists(InstallDir() + "/.Install.log.tessel-kept"));
    CommonSingleton<InstallerLogSingleton>::Destroy();
    const std::string record = tessel_test::ReadFile(InstallDir() + "/Install.log");
    EXPECT_NE(record.find("earlier.txt"), std::string::npos) << "the record adds to the earlier one";
    EXPECT_NE(record.find("readme.txt"), std::string::npos) << record;
}

TEST_F(InstallStepTest, UndoInAFolderOfTheUsersRemovesOnlyWhatTheExtractionWrote)
{
    // The user's folder already holds a file, a folder of theirs and possibly the
    // record of an earlier installation.
    const std::string earlierRecord = "[Files]\n" + InstallDir() + "/earlier.txt=1\n";
    const struct
    {
        // Names the case in failure messages; earlierInstall decides whether a record and a file
        // listed in it are there before the run.
        const char* name;
        bool earlierInstall;
    } cases[] = {
        {"user files only", false},
        {"with the record of an earlier installation", true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The undo leaves the user's files in place, so those of the previous case have to be
        // cleared here.
        fs::remove_all(Env().DataHome() + "/Acme");
        ASSERT_TRUE(tessel_test::WriteFile(InstallDir() + "/old.txt", "old"));
        ASSERT_TRUE(tessel_test::WriteFile(InstallDir() + "/mine/notes.txt", "mine"));
        if (c.earlierInstall)
        {
            ASSERT_TRUE(tessel_test::WriteFile(InstallDir() + "/earlier.txt", "earlier"));
            ASSERT_TRUE(tessel_test::WriteFile(InstallDir() + "/Install.log", earlierRecord));
        }
        tessel_test::ResetStandIns();
        SeedInstall(MakeArchive(kApp), STATUS_ERROR);
        RunChain();
        EXPECT_EQ(Result().runStatus, BootstrapEvent::STEP_EXECUTION_ERROR);
        EXPECT_EQ(tessel_test::ReadFile(InstallDir() + "/old.txt"), "old");
        EXPECT_EQ(tessel_test::ReadFile(InstallDir() + "/mine/notes.txt"), "mine");
        EXPECT_FALSE(fs::exists(InstallDir() + "/Tessel Tool.app")) << "emptied, so removed";
        if (c.earlierInstall)
        {
            EXPECT_EQ(tessel_test::ReadFile(InstallDir() + "/earlier.txt"), "earlier");
            // The whole text is compared: lines added by the undone run must be gone, not just the
            // earlier ones present.
            EXPECT_EQ(tessel_test::ReadFile(InstallDir() + "/Install.log"), earlierRecord);
        }
        else
            EXPECT_FALSE(fs::exists(InstallDir() + "/Install.log"));
        // Holds for both cases, whether or not there was a record to keep aside.
        EXPECT_FALSE(fs::exists(InstallDir() + "/.Install.log.tessel-kept"));
        EndRun();
    }
}

TEST_F(InstallStepTest, FailuresEndTheStepAndLeaveNothing)
{
    const std::string empty = Env().Root() + "/empty.tar.gz";
    fs::create_directories(Env().Root() + "/nothing");
    // The empty file list makes tar write a well-formed archive with no entries, so this case
    // differs from a damaged one.
    ASSERT_EQ(tessel_test::RunProgram({"tar", "-C", Env().Root() + "/nothing", "-czf", empty, "--files-from", "/dev/null"}), 0);
    const std::string corrupt = Env().Root() + "/corrupt.tar.gz";
    ASSERT_TRUE(tessel_test::WriteFile(corrupt, std::string("\x1f\x8b\x08\x00garbage that is not a gzip stream")));
    const std::string errorText = "Error occured during installation.\n\nInstallation aborted.";
    const struct
    {
        const char* name;
        std::string archive;
        // The install folder as the configuration names it; "../outside" tries to climb out of the
        // data folder.
        const char* destination;
        // Null means that the case must add no dialog. Otherwise the pointer refers to errorText,
        // which has to outlive the table.
        const char* dialog;
        // Null means that the log is not checked for this case.
        const char* log;
    } cases[] = {
        {"no archive named", "", "Acme/Tessel Tool", nullptr, "archive file not exists: null"},
        {"archive missing", Env().Root() + "/absent.tar.gz", "Acme/Tessel Tool", nullptr, "archive file not exists: "},
        {"install folder not valid", MakeArchive(kApp), "../outside", nullptr, "Installation path is not valid"},
        {"empty archive", empty, "Acme/Tessel Tool", errorText.c_str(), "error occured when started unzipping"},
        {"corrupted archive", corrupt, "Acme/Tessel Tool", errorText.c_str(), nullptr},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        LoadConfig(true, false, c.destination);
        SeedInstall(c.archive);
        // Records pile up over the cases, so each one is measured against its own start. The first
        // three add none; if the list starts empty, the empty archive sees 0 grow to 1 and the
        // corrupted one 1 grow to 2.
        const size_t before = Dialogs().Records().size();
        RunChain();
        EXPECT_EQ(Result().runStatus, BootstrapEvent::STEP_EXECUTION_ERROR);
        const auto& records = Dialogs().Records();
        if (c.dialog)
        {
            // Has to be an ASSERT, as back() on an empty list is undefined.
            ASSERT_EQ(records.size(), before + 1);
            EXPECT_EQ(records.back().text, c.dialog);
        }
        else
        {
            EXPECT_EQ(records.size(), before);
        }
        if (c.log)
        {
            EXPECT_TRUE(LogContains(c.log)) << c.log;
        }
        // Just 1 stands for installed; which other value a failed step leaves is left open here,
        // while the cancel test asks for exactly 0.
        EXPECT_NE(Context()->GetIsApplicationInstalled(), 1);
        EXPECT_FALSE(fs::exists(Env().DataHome() + "/Acme"));
        EXPECT_FALSE(fs::exists(Env().Root() + "/outside"));
        EndRun();
    }
}

TEST_F(InstallStepTest, CancelInTheProgressDialog)
{
    SeedInstall(MakeArchive(kApp));
    CancelFirstProgressDialog cancel;
    RunChain();
    // Without this check, a cancelled result from some other cause would pass as the button's
    // work.
    EXPECT_TRUE(cancel.Done());
    EXPECT_EQ(Result().runStatus, BootstrapEvent::CANCELLED);
    // The cancel notice is the one text recorded; the progress dialog itself does not appear in
    // this list.
    EXPECT_EQ(DialogTexts(), (std::vector<std::string>{"The installation was cancelled.\n"}));
    EXPECT_TRUE(LogContains("Cancelled"));
    EXPECT_EQ(Context()->GetIsApplicationInstalled(), 0);
    EXPECT_FALSE(fs::exists(Env().DataHome() + "/Acme"));
}

} // namespace
