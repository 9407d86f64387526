// The requirements check as the first state of a real run: installed application,
// configuration faults, online state, disk space and memory, licence agreement, undo.
#include "StepsFixture.h"

#include "config/BootstrapConfig.h"
#include "dialogs/QenMessageEulaDialog.h"
#include "platform/Reachability.h"
#include "steps/BootstrapStepReqsCheck.h"

#include <wx/textctrl.h>
#include <wx/utils.h>

#include <algorithm>
#include <filesystem>

namespace fs = std::filesystem;

namespace steps_test {
namespace {

const char* const kQuestion =
    "Tessel Installer helps to install the latest available beta software on a Tessel device and "
    "return back to the latest official software. Install?\n";

class ReqsCheck : public StepsTest
{
protected:
    void SetUp() override
    {
        StepsTest::SetUp();
        RealStepsAroundStandIns();
    }

    // Yes to the licence; state 2 records the manifest address it was handed.
    std::string RunToPackageSelection(tessel_test::ModalDialogAnswerer& answerer)
    {
        std::string manifest;
        StandInFor(2).work = [&manifest](BootstrapContext* context) {
            manifest = context->GetXmlAddrInfoInst().ToStdString();
        };
        answerer.SetDefaultAnswer(wxID_YES);
        RunChain();
        return manifest;
    }
};

TEST_F(ReqsCheck, ConfigurationFaultsEndInErrorWithoutDialog)
{
    struct Case
    {
        const char* key;
        const char* line;
    } cases[] = {
        {"tl_launch_app_name", "Couldnt find main application in config"},
        {"tl_addr_xml_inst_pkg", "Cant find 'tl_addr_xml_inst_pkg' in config file"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.key);
        m_outcomes = 0;
        LoadConfig(Ini().Set("packages", c.key, ""));
        tessel_test::ModalDialogAnswerer answerer(wxID_YES);
        RunChain();
        EXPECT_EQ(m_runStatus, BootstrapEvent::STEP_EXECUTION_ERROR);
        EXPECT_TRUE(answerer.Records().empty());
        EXPECT_TRUE(Journal().empty());
        EXPECT_TRUE(LogContains(c.line));
    }
}

// The install step could not use the folder: the run ends before the licence and before
// anything is downloaded.
TEST_F(ReqsCheck, UnusableInstallDestinationIsAnErrorBeforeTheLicence)
{
    for (const char* value : {"", "/", ".", "Velmo/../..", "../Tessel Tool"})
    {
        SCOPED_TRACE(value);
        m_outcomes = 0;
        tessel_test::ResetStandIns();
        LoadConfig(Ini().Set("packages", "tl_install_destination", value));
        tessel_test::ModalDialogAnswerer answerer(wxID_YES);
        RunChain();
        EXPECT_EQ(m_runStatus, BootstrapEvent::STEP_EXECUTION_ERROR);
        EXPECT_TRUE(Journal().empty()) << "no later state ran";
        ASSERT_EQ(answerer.Records().size(), 1u);
        EXPECT_EQ(answerer.Records()[0].caption, "Tessel Installer");
        EXPECT_EQ(answerer.Records()[0].text, "Error occured during installation.\n\nInstallation aborted.");
        EXPECT_TRUE(LogContains("Installation path is not valid"));
    }
}

TEST_F(ReqsCheck, InstalledApplicationIsAnnouncedAndLaunchedWithoutFurtherChecks)
{
    LoadConfig(Ini());
    Recorder().MakeAppBundle(Env().Root() + "/Apps", "Tessel Tool.app", "tessel-tool");
    ASSERT_TRUE(BootstrapConfig::SetRegistryKeyValue("Installed", "", 1L));
    ASSERT_TRUE(BootstrapConfig::SetRegistryKeyValue("InstallPath", "", wxString(Env().Root() + "/Apps/")));
    // Offline and no disk space: neither is asked once the application is there.
    platform::SetReachabilitySourceForTesting([](unsigned& flags) {
        flags = 0;
        return true;
    });
    BootstrapStepReqsCheck::SetResourceQueriesForTesting(
        {[](const wxString&, wxLongLong& free) { free = 0; return true; }, nullptr});

    tessel_test::ModalDialogAnswerer answerer(wxID_CLOSE);
    RunChain();

    EXPECT_EQ(m_runStatus, BootstrapEvent::DONE);
    ASSERT_EQ(answerer.Records().size(), 1u);
    EXPECT_EQ(answerer.Records()[0].caption, "Tessel Installer");
    EXPECT_NE(answerer.Records()[0].text.find("Application is already installed."), std::string::npos);
    EXPECT_EQ(answerer.Records()[0].buttons, std::vector<std::string>{"Close"});
    EXPECT_TRUE(Journal().empty());
    EXPECT_TRUE(LogContains("Main application was found in " + Env().Root() + "/Apps/Tessel Tool.app"));
    EXPECT_EQ(m_context->GetXmlAddrInfoInst(), "null");

    const std::vector<Launch> launches = Recorder().WaitForLaunches(1);
    ASSERT_EQ(launches.size(), 1u);
    EXPECT_EQ(launches[0].argc, 0);
}

TEST_F(ReqsCheck, PreferencesThatDoNotNameAnInstalledApplicationLeadToTheInstallation)
{
    struct Case
    {
        const char* name;
        long flag;          // -1: not written
        const char* path;   // null: not written; "~" stands for a folder without the bundle
        const char* searched; // "" for the configured destination
        bool notFoundLine;
    } cases[] = {
        {"no preferences", -1, nullptr, "", false},
        {"flag 0", 0, "~", "", false},
        {"flag 1 without a path", 1, nullptr, "", false},
        {"flag 1, folder without the bundle", 1, "~", "~", true},
        {"flag 2", 2, "~", "", false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        m_outcomes = 0;
        fs::remove(PreferencesFile());
        ClearLog();
        LoadConfig(Ini());
        const std::string empty = Env().Root() + "/Empty";
        fs::create_directories(empty);
        if (c.flag >= 0)
        {
            ASSERT_TRUE(BootstrapConfig::SetRegistryKeyValue("Installed", "", c.flag));
        }
        if (c.path)
        {
            ASSERT_TRUE(BootstrapConfig::SetRegistryKeyValue("InstallPath", "", wxString(empty)));
        }

        tessel_test::ModalDialogAnswerer answerer;
        EXPECT_EQ(RunToPackageSelection(answerer), "http://127.0.0.1:9/installer.xml");
        EXPECT_EQ(Journal(), (std::vector<std::string>{"exec 2", "undo 2"}));
        const std::string searched = std::string(c.searched) == "~" ? empty : InstallFolder();
        EXPECT_TRUE(LogContains("Will try to find main app 'Tessel Tool.app' in: " + searched));
        EXPECT_EQ(LogContains("Cannot find main applicaion in " + empty + "/Tessel Tool.app"), c.notFoundLine);
        tessel_test::ResetStandIns();
    }
}

TEST_F(ReqsCheck, OnlyTheNameBeforeTheArgumentsIsLookedFor)
{
    LoadConfig(Ini().Set("packages", "tl_launch_app_name", "Tessel Tool.app=\"--fresh\""));
    Recorder().MakeAppBundle(Env().Root() + "/Apps", "Tessel Tool.app", "tessel-tool");
    ASSERT_TRUE(BootstrapConfig::SetRegistryKeyValue("Installed", "", 1L));
    ASSERT_TRUE(BootstrapConfig::SetRegistryKeyValue("InstallPath", "", wxString(Env().Root() + "/Apps")));
    tessel_test::ModalDialogAnswerer answerer(wxID_CLOSE);
    RunChain();
    EXPECT_EQ(m_runStatus, BootstrapEvent::DONE);
    EXPECT_TRUE(LogContains("Main application was found in " + Env().Root() + "/Apps/Tessel Tool.app"));
}

TEST_F(ReqsCheck, OfflineIsCancelledWithTheConnectionMessage)
{
    for (const char* uri : {"https://downloads.example.invalid/", ""})
    {
        SCOPED_TRACE(uri);
        m_outcomes = 0;
        LoadConfig(Ini().Set("bootstrap", "bootstrap_net_check_uri", uri));
        platform::SetReachabilitySourceForTesting([](unsigned& flags) {
            flags = 0;
            return true;
        });
        tessel_test::ModalDialogAnswerer answerer(wxID_CLOSE);
        RunChain();
        EXPECT_EQ(m_runStatus, BootstrapEvent::CANCELLED);
        ASSERT_EQ(answerer.Records().size(), 1u);
        EXPECT_EQ(answerer.Records()[0].caption, "Tessel Installer");
        EXPECT_EQ(answerer.Records()[0].text,
                  "No Internet connection.\n\nPlease check your Internet connection settings.\n\n"
                  "Installation aborted.");
        EXPECT_TRUE(Journal().empty());
        EXPECT_TRUE(LogContains("No internet connection"));
    }
}

// Limits against measured figures; the folder measured is the home folder (the step
// has no install folder here).
TEST_F(ReqsCheck, HardwareLimits)
{
    constexpr long long MB = 1048576;
    const std::string home = wxGetHomeDir().ToStdString();
    struct Case
    {
        const char* disk;
        const char* ram;
        long long freeDisk;
        long long freeMemory; // -1: not known
        bool ok;
        std::string message;
    } cases[] = {
        {"", "999999", 0, 0, true, "Internal error"},
        {"500", "", 500 * MB, 0, true, "Internal error"},
        {"500", "", 500 * MB - 1, 0, false,
         "Not enough disk space on drive: " + home + "\nMinimum required: 500 MB [  0 GB]"},
        {"1536", "", 0, 0, false, "Not enough disk space on drive: " + home + "\nMinimum required: 1536 MB [  2 GB]"},
        {"2048", "", 0, 0, false, "Not enough disk space on drive: " + home + "\nMinimum required: 2048 MB [  2 GB]"},
        {"12x", "", 1000 * MB, 0, false, "Internal error"},
        {"1", "256", MB, -1, true, "Internal error"},
        {"1", "25x", MB, -1, false, "Internal error"},
        {"1", "256", MB, 256 * MB, true, "Internal error"},
        {"1", "256", MB, 256 * MB - 1, false, "Not enough free RAM.\nAvailable: 255 MB\nMinimum required: 256 MB"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.disk) + " / " + c.ram + " / " + std::to_string(c.freeDisk) + " / " +
                     std::to_string(c.freeMemory));
        LoadConfig(Ini().Set("packages", "tl_req_min_disk_space", c.disk).Set("packages", "tl_req_min_ram_free", c.ram));
        int diskQueries = 0;
        std::string measured;
        BootstrapStepReqsCheck::SetResourceQueriesForTesting(
            {[&](const wxString& folder, wxLongLong& free) {
                 ++diskQueries;
                 measured = folder.ToStdString();
                 free = c.freeDisk;
                 return true;
             },
             [&] { return wxMemorySize(c.freeMemory); }});
        BootstrapStepReqsCheck step;
        wxString message;
        EXPECT_EQ(step.CheckHWResources(message), c.ok);
        EXPECT_EQ(message.ToStdString(), c.message);
        // Only a minimum that parses is measured.
        long minimum = 0;
        const bool measures = wxString(c.disk).ToLong(&minimum, 10);
        EXPECT_EQ(diskQueries, measures ? 1 : 0);
        if (measures)
        {
            EXPECT_EQ(measured, home);
        }
    }
}

TEST_F(ReqsCheck, ShortDiskSpaceIsCancelledNamingTheMeasuredFolder)
{
    // The real measurement: no disk here has this much space.
    for (bool folderExists : {false, true})
    {
        SCOPED_TRACE(folderExists);
        m_outcomes = 0;
        LoadConfig(Ini().Set("packages", "tl_req_min_disk_space", "999999999999"));
        if (folderExists)
            fs::create_directories(InstallFolder());
        tessel_test::ModalDialogAnswerer answerer(wxID_CLOSE);
        RunChain();
        EXPECT_EQ(m_runStatus, BootstrapEvent::CANCELLED);
        ASSERT_EQ(answerer.Records().size(), 1u);
        const std::string folder = folderExists ? InstallFolder() : wxGetHomeDir().ToStdString();
        EXPECT_EQ(answerer.Records()[0].text,
                  "Hardware detection error:\n\nNot enough disk space on drive: " + folder +
                      "\nMinimum required: 999999999999 MB [976562496 GB]\n\nInstallation aborted.");
        EXPECT_TRUE(Journal().empty());
    }
}

TEST_F(ReqsCheck, RealMeasurementsPassModestLimits)
{
    LoadConfig(Ini());
    BootstrapStepReqsCheck step;
    wxString message;
    EXPECT_TRUE(step.CheckHWResources(message));
}

TEST_F(ReqsCheck, LicenceAnswers)
{
    struct Case
    {
        int answer;
        int runStatus;
        std::vector<std::string> journal;
    } cases[] = {
        {wxID_YES, BootstrapEvent::STEP_EXECUTION_ERROR, {"exec 2", "undo 2"}},
        {wxID_NO, BootstrapEvent::CANCELLED, {}},
        {wxID_CLOSE, BootstrapEvent::CANCELLED, {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.answer);
        m_outcomes = 0;
        tessel_test::ResetStandIns();
        LoadConfig(Ini());
        std::string eula;
        tessel_test::ModalDialogAnswerer answerer;
        answerer.QueueAnswer([&eula, &c](wxDialog* dialog, const tessel_test::ModalDialogRecord&) {
            if (auto* box = wxDynamicCast(dialog->FindWindow(QenMessageEulaDialog::EulaTextId()), wxTextCtrl))
                eula = box->GetValue().ToStdString();
            return c.answer;
        });
        RunChain();
        EXPECT_EQ(m_runStatus, c.runStatus);
        EXPECT_EQ(Journal(), c.journal);
        ASSERT_EQ(answerer.Records().size(), 1u);
        const tessel_test::ModalDialogRecord& record = answerer.Records()[0];
        EXPECT_EQ(record.caption, "Tessel Installer");
        // The dialog wraps its message at word boundaries.
        std::string text = record.text;
        std::replace(text.begin(), text.end(), '\n', ' ');
        std::string question = kQuestion;
        std::replace(question.begin(), question.end(), '\n', ' ');
        EXPECT_NE(text.find(question), std::string::npos) << record.text;
        EXPECT_NE(record.text.find("Clicking Yes means you accept the following terms and conditions:"),
                  std::string::npos);
        EXPECT_EQ(record.buttons, (std::vector<std::string>{"Yes", "No"}));
        EXPECT_NE(eula.find("The licence of the steps test."), std::string::npos) << eula;
        EXPECT_TRUE(LogContains("Reading EULA from: " + Resources() + "/eula.txt"));
    }
}

TEST_F(ReqsCheck, UnreadableLicenceStillAsks)
{
    LoadConfig(Ini());
    fs::remove(Resources() + "/eula.txt");
    tessel_test::ModalDialogAnswerer answerer(wxID_NO);
    RunChain();
    EXPECT_EQ(m_runStatus, BootstrapEvent::CANCELLED);
    EXPECT_EQ(answerer.Records().size(), 1u);
}

// Undo removes the install folder only when it is empty and the application is not
// installed.
TEST_F(ReqsCheck, UndoRemovesOnlyAnEmptyFolderOfAnUninstalledApplication)
{
    struct Case
    {
        int flag; // what a later step left; -1: never set
        bool withFile;
        bool remains;
    } cases[] = {
        {0, false, false},
        {0, true, true},
        {-1, false, true},
        {1, false, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.flag) + (c.withFile ? " with a file" : ""));
        m_outcomes = 0;
        tessel_test::ResetStandIns();
        fs::remove_all(InstallFolder());
        LoadConfig(Ini());
        fs::create_directories(InstallFolder() + "/Sub");
        if (c.withFile)
        {
            ASSERT_TRUE(tessel_test::WriteFile(InstallFolder() + "/Sub/kept", "x"));
        }
        StandInFor(2).work = [&c](BootstrapContext* context) {
            if (c.flag >= 0)
                context->SetIsApplicationInstalled(c.flag);
        };
        tessel_test::ModalDialogAnswerer answerer(wxID_YES);
        RunChain();
        EXPECT_EQ(Journal(), (std::vector<std::string>{"exec 2", "undo 2"}));
        EXPECT_EQ(fs::exists(InstallFolder()), c.remains);
        if (c.withFile)
        {
            EXPECT_TRUE(fs::exists(InstallFolder() + "/Sub/kept"));
        }
    }
}

} // namespace
} // namespace steps_test
