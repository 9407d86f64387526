// Download step: the package lands in the installer's temporary folder, its MD5 is
// checked when verification is on, and every way a download ends gives its outcome.
#include "steps/BootstrapStepDownload.h"
#include "StepsFixture.h"
#include "connection/MacHttpManager.h"
#include "connection/MacHttpRequestDownload.h"
#include "dialogs/QenProgressDialog.h"
#include "platform/Reachability.h"

#include <wx/gauge.h>
#include <wx/toplevel.h>

#include <filesystem>

namespace fs = std::filesystem;
using steps_test::StepsTest;

namespace {

// Finds the progress dialog by walking the top-level windows, since the test holds no pointer to
// it. Destroying a top-level window in wxWidgets merely queues it for deletion, so a dialog in
// wxPendingDelete is still in the list and has to be skipped. Null means that no live dialog is
// left.
QenProgressDialog* OpenProgressDialog()
{
    for (wxWindow* window : wxTopLevelWindows)
        if (QenProgressDialog* dialog = dynamic_cast<QenProgressDialog*>(window))
            if (!wxPendingDelete.Member(dialog))
                return dialog;
    return nullptr;
}

class DownloadStepTest : public StepsTest
{
protected:
    void SetUp() override
    {
        StepsTest::SetUp();
        StandInsAroundStepUnderTest();
    }

    void SeedDownload(const std::string& url, const std::string& md5, const std::string& kind = "http")
    {
        // The lambda copies the strings, because it can run after the caller's temporaries are
        // gone.
        Seed(STATE_DOWNLOAD, [=](BootstrapContext* context) {
            if (!url.empty())
                context->SetPackageInstallNetAddr(url);
            context->SetPackageMd5Hash(md5);
            context->SetInstallationUrlType(kind);
        });
        EndWith(STATE_INSTALL, STATUS_DONE);
    }
};

// The percentage is padded to three places, so the text keeps its length from 0 to 100: 524288 of
// 1048576 gives " 50%". A total of 0 has no percentage and gives the malformed text instead.
TEST_F(DownloadStepTest, ProgressTexts)
{
    EXPECT_EQ(BootstrapStepDownload::ProgressText(524288, 1048576), "Downloading... ( 50%)");
    EXPECT_EQ(BootstrapStepDownload::ProgressText(0, 1000), "Downloading... (  0%)");
    EXPECT_EQ(BootstrapStepDownload::ProgressText(1000, 1000), "Downloading... (100%)");
    EXPECT_EQ(BootstrapStepDownload::ProgressText(10, 0), "File download malformed ... !");
}

TEST_F(DownloadStepTest, VerifiedPackageIsHandedToTheInstallStep)
{
    const std::string md5 = ServePackage("dl/tool_2.tar.gz", {{"big.bin", std::string(3 * 1024 * 1024, 'x')}});
    SeedDownload(StaticUrl("dl/tool_2.tar.gz"), md5);

    RunChain();
    EXPECT_EQ(Result().runStatus, BootstrapEvent::DONE);
    EXPECT_EQ(Journal(), (std::vector<std::string>{"exec 1", "exec 4"}));
    const std::string destination = PackageFolder() + "/tool_2.tar.gz";
    // The context carries the full path of the file, not its folder, and the next step reads it
    // from there.
    EXPECT_EQ(Context()->GetApplicationDownloadDir(), wxString(destination));
    // Compared byte for byte with the served archive, while the package still exists: EndRun below
    // removes it.
    EXPECT_EQ(tessel_test::ReadWholeFile(destination), tessel_test::ReadWholeFile(Server().DocRoot() + "/dl/tool_2.tar.gz"));
    EXPECT_TRUE(LogContains("Calculating MD5 hash for the downloaded package"));
    EXPECT_EQ(MacHttpRequestDownload::DownloadedMd5(destination), wxString(md5)) << "hashed as it arrived";
    EXPECT_TRUE(DialogTexts().empty());
    EXPECT_EQ(OpenProgressDialog(), nullptr) << "the progress dialog is gone";
    EndRun();
    EXPECT_TRUE(steps_test::Tree(TempRoot() + "/Velmo").empty()) << "the package goes with the cleaner";
}

TEST_F(DownloadStepTest, WithoutVerificationAnyBodyIsAccepted)
{
    // Loads the configuration again with verification off. The seeded digest could not match any
    // body, so DONE shows that it was not compared.
    LoadConfig(false);
    // No length: the dialog pulses instead of counting.
    SeedDownload(Server().Url("/data/1500000?mode=nolength"), "not a digest");

    RunChain();
    EXPECT_EQ(Result().runStatus, BootstrapEvent::DONE);
    // The query is not part of the name: the ending picks the archive reader later.
    EXPECT_EQ(fs::file_size(PackageFolder() + "/1500000"), 1500000u);
    EXPECT_FALSE(LogContains("Calculating MD5"));
}

// Each row is a complete run of the chain within one test, so whatever a row leaves in the fixture
// is still there for the next one. The rows differ in address, digest and network state, and they
// end in the same status and the same undo.
TEST_F(DownloadStepTest, FailedDownloadsExplainThemselves)
{
    const std::string md5 = ServePackage("dlf/tool_3.tar.gz", {{"a", "a"}});
    // The right digest with its letters in upper case. The step compares the text exactly, so this
    // counts as a mismatch.
    std::string upper = md5;
    for (char& c : upper)
        c = static_cast<char>(toupper(c));
    const struct
    {
        const char* name;
        std::string url;
        std::string md5;
        bool online;
        const char* dialog; // null: none
        // Null where the step fails before it has an address to take a file name from; the log
        // line is checked instead.
        const char* destinationName;
    } cases[] = {
        {"no package address", "", md5, true, nullptr, nullptr},
        {"refused at the start", "ftp://127.0.0.1/tool_3.tar.gz", md5, true, nullptr, "tool_3.tar.gz"},
        {"checksum in upper case", StaticUrl("dlf/tool_3.tar.gz"), upper, true,
         "Error corrupted checksum for download does not match the expected value.\n\nInstallation aborted.",
         "tool_3.tar.gz"},
        {"server error while online", StaticUrl("dlf/absent.tar.gz"), md5, true,
         "Error occured during download.\n\nInstallation aborted.", "absent.tar.gz"},
        {"server error while offline", StaticUrl("dlf/absent.tar.gz"), md5, false,
         "Error occured during download. Reason No internet connection", "absent.tar.gz"},
        {"address ending in a slash", StaticUrl("dlf/"), md5, true,
         "Error occured during download.\n\nInstallation aborted.", "tessel_installer_package.tar.gz"},
        // A malformed reply ends the step like any failed download, never in a hang.
        {"header line of only blanks", Server().Url("/blankline"), md5, true,
         "Error occured during download.\n\nInstallation aborted.", "blankline"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The flag is copied into the lambda, so the source does not refer to the table of cases.
        // With the same absent file, zero flags turn the general message into the one that gives
        // the missing connection as the reason.
        platform::SetReachabilitySourceForTesting([online = c.online](unsigned& flags) {
            flags = online ? platform::kReachable : 0u;
            return true;
        });
        SeedDownload(c.url, c.md5);
        // The dialog records pile up over the rows, so each row compares with the count from
        // before its own run.
        const size_t before = Dialogs().Records().size();

        RunChain();
        EXPECT_EQ(Result().runStatus, BootstrapEvent::STEP_EXECUTION_ERROR);
        EXPECT_EQ(Journal(), (std::vector<std::string>{"exec 1", "undo 1"}));
        tessel_test::ResetStandIns();
        const auto& records = Dialogs().Records();
        if (c.dialog)
        {
            // An assertion that stops the test, because back() on an empty list is undefined.
            ASSERT_EQ(records.size(), before + 1);
            EXPECT_EQ(records.back().text, c.dialog);
            EXPECT_EQ(records.back().caption, "Tessel Installer");
        }
        else
        {
            EXPECT_EQ(records.size(), before);
        }
        if (c.destinationName)
        {
            // The destination is stored even when nothing arrives, as the address refused at the
            // start shows. An address ending in a slash has no last part, so a fixed package name
            // takes its place.
            EXPECT_EQ(Context()->GetApplicationDownloadDir(), wxString(PackageFolder() + "/" + c.destinationName));
        }
        else
        {
            EXPECT_TRUE(LogContains("Couldn't find 'tl_addr_xml_inst_pkg' in config file"));
        }
        EXPECT_EQ(OpenProgressDialog(), nullptr);
        EndRun();
        EXPECT_TRUE(steps_test::Tree(TempRoot() + "/Velmo").empty()) << "nothing is left behind";
    }
}

TEST_F(DownloadStepTest, ProgressThenCancelEndsTheDownloadOnce)
{
    // The server sends a little and then stalls; the test itself plays the manager's
    // progress reports to the step.
    MacHttpRequestDownload::SetIdleTimeoutForTesting(20000000);
    // The announced length of 1048576 becomes the range of the dialog, while the few bytes sent
    // keep the text at 0%. The digest "x" is not reached, because the run is cancelled first.
    SeedDownload(Server().Url("/stall/1000?cl=1048576&for=30"), "x");
    // Waits for the first progress text and not just for the window, so the range is already set
    // when the test reads it.
    StartUntil([] {
        QenProgressDialog* open = OpenProgressDialog();
        return open && open->GetMessage() == "Downloading... (  0%)";
    });
    QenProgressDialog* dialog = OpenProgressDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->GetMaximum(), 1048576) << "the range is the announced length";

    MacHttpManager* manager = static_cast<MacHttpManager*>(Manager()->GetManager());
    // The reports build on each other. The second has no total and must leave the message of the
    // first, 50%, in place. The third claims a total but gives 0, which yields the malformed text.
    const struct
    {
        ConnectionEventType type;
        uint64_t current;
        uint64_t total;
        const char* message;
        // Gauge position to expect; a negative value means that it is not checked for this report.
        int value;
    } reports[] = {
        {DOWNLOAD_PROGRESS, 524288, 1048576, "Downloading... ( 50%)", 524288},
        {DOWNLOAD_PROGRESS_NO_TOTAL, 600000, 0, "Downloading... ( 50%)", -1},
        {DOWNLOAD_PROGRESS, 700000, 0, "File download malformed ... !", -1},
    };
    for (const auto& report : reports)
    {
        manager->NotifyDownload(report.type, report.current, report.total, CM_OK);
        // Lets the event loop run, so that the report has reached the dialog before its text is
        // read.
        tessel_test::PumpEvents(20);
        EXPECT_EQ(dialog->GetMessage(), report.message);
        if (report.value >= 0)
        {
            EXPECT_EQ(dialog->GetGauge()->GetValue(), report.value);
        }
    }

    // Cancel twice, then the close box: the step asks for one cancel.
    const unsigned cancelsBefore = Manager()->CancelRequestCount();
    for (int i = 0; i < 2; ++i)
    {
        // The click is handed straight to the dialog's handlers, so it is handled before
        // ProcessWindowEvent returns and no mouse or focus is involved.
        wxCommandEvent click(wxEVT_BUTTON, wxID_CANCEL);
        click.SetEventObject(dialog);
        dialog->ProcessWindowEvent(click);
    }
    wxCloseEvent close(wxEVT_CLOSE_WINDOW, dialog->GetId());
    close.SetEventObject(dialog);
    // The close may be refused, as with a user's click on the close box, so a handler is free to
    // keep the dialog open until the download has ended.
    close.SetCanVeto(true);
    dialog->ProcessWindowEvent(close);
    // Reports that arrive after the cancel neither move the dialog nor cancel again.
    manager->NotifyDownload(DOWNLOAD_PROGRESS, 900000, 1048576, CM_OK);
    tessel_test::PumpEvents(20);
    // Taken as a difference, so requests counted before the clicks do not matter.
    EXPECT_EQ(Manager()->CancelRequestCount() - cancelsBefore, 1u);

    // This run was begun with StartUntil, which returns while the download is still going, so the
    // end has to be awaited here.
    WaitForOutcome();
    EXPECT_EQ(Result().runStatus, BootstrapEvent::CANCELLED);
    EXPECT_EQ(DialogTexts(), (std::vector<std::string>{"The download was cancelled.\n"}));
    ASSERT_FALSE(Dialogs().Records().empty());
    // A cancel undoes the earlier step just as a failure does; the two differ in the status.
    EXPECT_EQ(Journal(), (std::vector<std::string>{"exec 1", "undo 1"}));
    EndRun();
    EXPECT_TRUE(steps_test::Tree(TempRoot() + "/Velmo").empty());
}

} // namespace
