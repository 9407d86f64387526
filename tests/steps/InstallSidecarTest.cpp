// The Sidecar installation against the loopback server: metadata, package, MD5 and
// extraction on the worker thread, the error dialog, and the undo.
#include "steps/BootstrapStepInstallSC.h"
#include "engine/BootstrapEvent.h"
#include "RunProgram.h"
#include "steps/SidecarSearch.h"
#include "engine/StateFactory.h"
#include "StepsFixture.h"
#include "TestEnvironment.h"

#include <gtest/gtest.h>

#include <openssl/evp.h>
#include <sys/stat.h>

#include <wx/richmsgdlg.h>

#include <cstdio>
#include <filesystem>
#include <map>

namespace fs = std::filesystem;
using steps_test::Report;

namespace {

const char* const kSidecarPath = "Velmo/Tessel Installer/Velmo Mobile Sidecar";
const char* const kMetadataText = "Cannot download install metadata for Velmo Mobile Sidecar. Aborting installation.";
const char* const kPackageText = "Cannot download installation package for Velmo Mobile Sidecar. Aborting installation.";
const char* const kInstallText = "Cannot install Velmo Mobile Sidecar. Aborting installation.";

std::string Md5Of(const std::string& data)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(data.data(), data.size(), digest, &length, EVP_md5(), nullptr);
    std::string hex;
    char two[3];
    for (unsigned int i = 0; i < length; ++i)
    {
        std::snprintf(two, sizeof two, "%02x", digest[i]);
        hex += two;
    }
    return hex;
}

std::string Metadata(const std::string& url, const std::string& md5)
{
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<sidecar><package><osx><url>" + url + "</url>";
    if (!md5.empty())
        xml += "<md5>" + md5 + "</md5>";
    return xml + "</osx></package></sidecar>\n";
}

class InstallSidecarTest : public steps_test::StepsTest
{
public:
    void SetUp() override
    {
        StepsTest::SetUp();
        StepAlone();
        const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        m_served = "/static/" + name;
        m_folder = Server().DocRoot() + "/" + name;
        m_sidecarFolder = Env().DataHome() + "/" + kSidecarPath;
    }

    // The configuration with the given keys of the Sidecar group replaced or, with an
    // empty value, left out.
    bool Configure(const std::map<std::string, std::string>& changes = {})
    {
        std::map<std::string, std::string> keys = {
            {"sc_package_install_local_path", kSidecarPath},
            {"sc_package_remote_url", Server().Url(m_served + "/sidecar.xml")},
            {"sc_package_xml_tag_name_download_url", "package/osx/url"},
            {"sc_package_xml_tag_name_md5", "package/osx/md5"},
        };
        for (const auto& change : changes)
            keys[change.first] = change.second;
        std::string ini = "[packages]\n\n[packages/velmo_sc]\n";
        for (const auto& key : keys)
            if (!key.second.empty())
                ini += key.first + "=" + key.second + "\n";
        ini += "\n[packages/velmo_sc/check]\nsc_executable_name[0]=Velmo Mobile Sidecar.app\n"
               "sc_install_paths[0]=" + std::string(kSidecarPath) + "\n";
        return LoadIni(ini);
    }

    // A zip holding the Sidecar bundle, served at <test>/dl/pkg.zip; returns its bytes.
    std::string ServePackage(const std::string& name = "dl/pkg.zip")
    {
        const std::string staging = Env().Root() + "/staging";
        steps_test::MakeBundle(staging + "/Velmo Mobile Sidecar.app");
        // Executable, with a setuid bit the extraction must drop.
        ::chmod((staging + "/Velmo Mobile Sidecar.app/Contents/MacOS/app").c_str(), 04755);
        const std::string zip = m_folder + "/" + name;
        fs::create_directories(fs::path(zip).parent_path());
        EXPECT_EQ(tessel_test::RunProgram({"zip", "-qr", zip, "Velmo Mobile Sidecar.app"}, staging, true), 0);
        return tessel_test::ReadFile(zip);
    }

    void ServeMetadata(const std::string& xml, const std::string& name = "sidecar.xml")
    {
        ASSERT_TRUE(tessel_test::WriteFile(m_folder + "/" + name, xml));
    }

    std::string Served(const std::string& name) const { return m_served + "/" + name; }
    bool Requested(const std::string& name) { return !Server().RequestHeaders(Served(name)).empty(); }

    // Files left in the installer's download folder.
    size_t DownloadFolderFiles()
    {
        const wxFileName folder = Context()->GetTempFolder("tessel_installer_tmp_dwn_pkg", false);
        size_t count = 0;
        for (const auto& entry : fs::directory_iterator(folder.GetPath().utf8_str().data()))
        {
            (void)entry;
            ++count;
        }
        return count;
    }

    bool SidecarInstalled() const { return fs::exists(m_sidecarFolder + "/Velmo Mobile Sidecar.app/Contents/Info.plist"); }

    void OnOutcome(BootstrapEvent& event) { m_outcome = event.GetRunStatus(); }

    int m_outcome = -1;
    std::string m_served;
    std::string m_folder;
    std::string m_sidecarFolder;
};

// Records the error dialog's details as well.
struct ErrorDialog
{
    explicit ErrorDialog(tessel_test::ModalDialogAnswerer& answerer)
    {
        answerer.QueueAnswer([this](wxDialog* dialog, const tessel_test::ModalDialogRecord&) {
            if (wxRichMessageDialog* rich = dynamic_cast<wxRichMessageDialog*>(dialog))
                details = rich->GetDetailedText().utf8_str().data();
            return wxID_OK;
        });
    }
    std::string details;
};

void ExpectHandedOn(const Report& report)
{
    EXPECT_EQ(report.from, STATE_INSTALL_SC);
    EXPECT_EQ(report.next, STATE_FINALIZE);
    EXPECT_EQ(report.status, STATUS_OK);
}

TEST_F(InstallSidecarTest, DownloadsChecksAndExtractsThenUndoes)
{
    struct Case
    {
        const char* strategy; // "" leaves the key out
        bool wholeUrl;        // the entry is the whole package URL
    };
    // Only the exact "CREATENEWURL" changes the default.
    const Case cases[] = {{"", false}, {"APPENDTOSERVERNAME", false}, {"createnewurl", false}, {"CREATENEWURL", true}};
    int n = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.strategy);
        ASSERT_TRUE(Configure({{"sc_package_build_url_strategy", c.strategy}}));
        const std::string package = "dl" + std::to_string(++n) + "/pkg.zip";
        const std::string zip = ServePackage(package);
        const std::string entry = "static/DownloadsChecksAndExtractsThenUndoes/" + package;
        ServeMetadata(Metadata(c.wholeUrl ? Server().Url("/" + entry) : entry, Md5Of(zip)));
        tessel_test::ModalDialogAnswerer answerer;
        tessel_test::ScopedLogCapture log;

        BootstrapStepInstallSC step;
        ExpectHandedOn(Execute(step));
        EXPECT_TRUE(answerer.Records().empty());
        EXPECT_EQ(OpenWindows(), 0u);
        EXPECT_TRUE(SidecarInstalled());
        const mode_t mask = ::umask(022);
        ::umask(mask);
        struct stat st {};
        ASSERT_EQ(::stat((m_sidecarFolder + "/Velmo Mobile Sidecar.app/Contents/MacOS/app").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0755u & ~mask) << "execute bits kept, setuid dropped";
        EXPECT_TRUE(Requested(package));
        EXPECT_EQ(DownloadFolderFiles(), 0u) << "metadata and package are removed";
        EXPECT_TRUE(tessel_test::Logged(log.Log(), "Started Install SC thread"));
        EXPECT_TRUE(tessel_test::Logged(log.Log(), "Downloading Sidecar installation package to: "));
        EXPECT_TRUE(tessel_test::Logged(log.Log(), "/tessel_installer_tmp_dwn_pkg/pkg.zip"));
        EXPECT_TRUE(tessel_test::Logged(log.Log(), "Calculating MD5 hash for the downloaded SC package"));

        // The user-data root existed before; the levels below it were made by the step.
        ASSERT_TRUE(fs::exists(Env().DataHome()));
        tessel_test::WriteFile(Env().DataHome() + "/other.txt", "keep");
        step.Unexecute(Context());
        EXPECT_FALSE(fs::exists(m_sidecarFolder));
        EXPECT_FALSE(fs::exists(Env().DataHome() + "/Velmo"));
        EXPECT_TRUE(fs::exists(Env().DataHome() + "/other.txt"));
    }
}

TEST_F(InstallSidecarTest, PresentSidecarSkipsEverything)
{
    ASSERT_TRUE(Configure());
    fs::create_directories(m_sidecarFolder + "/Velmo Mobile Sidecar.app");
    tessel_test::ModalDialogAnswerer answerer;
    tessel_test::ScopedLogCapture log;
    BootstrapStepInstallSC step;
    ExpectHandedOn(Execute(step));
    EXPECT_TRUE(answerer.Records().empty());
    EXPECT_FALSE(Requested("sidecar.xml"));
    EXPECT_TRUE(tessel_test::Logged(log.Log(), "Sidecar is already installed.. skipping."));
    // The step made nothing, so its undo removes nothing either.
    step.Unexecute(Context());
    EXPECT_TRUE(fs::exists(m_sidecarFolder + "/Velmo Mobile Sidecar.app"));
}

TEST_F(InstallSidecarTest, SearchOverNamesAndPaths)
{
    const std::string base = Env().Root() + "/base";
    fs::create_directories(base + "/second/path/Other.app");
    fs::create_directories(base + "/first/Other.app");
    ASSERT_TRUE(LoadIni("[packages/velmo_sc/check]\nsc_executable_name[0]=Missing.app\nsc_executable_name[1]=Other.app\n"
                        "sc_install_paths[0]=second/path/\nsc_install_paths[1]=first\n"));
    // Names first, paths within a name; a path ending in "/" gets no second one.
    EXPECT_EQ(SidecarSearchOSXPolicy::FindInstalledPath(wxString::FromUTF8(base)),
              wxString::FromUTF8(base + "/second/path/Other.app"));
    fs::remove_all(base + "/second");
    EXPECT_EQ(SidecarSearchOSXPolicy::FindInstalledPath(wxString::FromUTF8(base + "/")),
              wxString::FromUTF8(base + "/first/Other.app"));
    EXPECT_TRUE(SidecarSearch<SidecarSearchOSXPolicy>::DoCheckSidecarIsInstalled(wxString::FromUTF8(base)));
    fs::remove_all(base + "/first");
    EXPECT_FALSE(SidecarSearch<SidecarSearchOSXPolicy>::DoCheckSidecarIsInstalled(wxString::FromUTF8(base)));

    // Without configured values the shipped names are looked for.
    ASSERT_TRUE(LoadIni("[packages]\n"));
    fs::create_directories(base + "/" + kSidecarPath + "/Velmo Mobile Sidecar.app");
    EXPECT_TRUE(SidecarSearch<SidecarSearchOSXPolicy>::DoCheckSidecarIsInstalled(wxString::FromUTF8(base)));
}

TEST_F(InstallSidecarTest, UndoInAFolderOfTheUsersRemovesOnlyWhatTheStepAdded)
{
    const struct
    {
        const char* name;
        bool metadataServed; // false: the step fails before it writes anything
    } cases[] = {{"installed, then undone", true}, {"failed before writing", false}};
    int n = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(Configure({}));
        fs::remove_all(m_sidecarFolder);
        ASSERT_TRUE(tessel_test::WriteFile(m_sidecarFolder + "/readme.txt", "mine"));
        const std::string package = "own" + std::to_string(++n) + "/pkg.zip";
        const std::string zip = ServePackage(package);
        if (c.metadataServed)
            ServeMetadata(Metadata("static/UndoInAFolderOfTheUsersRemovesOnlyWhatTheStepAdded/" + package, Md5Of(zip)));
        else
            ServeMetadata("");
        tessel_test::ModalDialogAnswerer answerer;

        BootstrapStepInstallSC step;
        const auto report = Execute(step);
        EXPECT_EQ(report.status, c.metadataServed ? STATUS_OK : STATUS_ERROR);
        EXPECT_EQ(SidecarInstalled(), c.metadataServed);
        step.Unexecute(Context());
        EXPECT_FALSE(SidecarInstalled());
        EXPECT_EQ(tessel_test::ReadFile(m_sidecarFolder + "/readme.txt"), "mine");
        std::vector<std::string> left;
        for (const auto& entry : fs::recursive_directory_iterator(m_sidecarFolder))
            left.push_back(entry.path().filename().string());
        EXPECT_EQ(left, (std::vector<std::string>{"readme.txt"}));
    }
}

TEST_F(InstallSidecarTest, FailuresEndWithTheErrorDialog)
{
    enum Md5Kind
    {
        MD5_GOOD,
        MD5_UPPER,
        MD5_NONE
    };
    struct Case
    {
        const char* label;
        std::map<std::string, std::string> config; // "@" stands for the loopback server
        const char* location;                       // the metadata's package entry
        Md5Kind md5;
        const char* package; // what to serve at dl/bad.zip: "" none, "junk", "escape"
        const char* details;
        const char* logged;
    };
    const char* const good = "static/FailuresEndWithTheErrorDialog/dl/pkg.zip";
    const char* const bad = "static/FailuresEndWithTheErrorDialog/dl/bad.zip";
    const Case cases[] = {
        {"metadata URL without a path", {{"sc_package_remote_url", "@"}}, good, MD5_GOOD, "", kMetadataText,
         "Sidecar XML url doesn't contain path part: http://127.0.0.1:"},
        {"metadata URL ending in a folder", {{"sc_package_remote_url", "@/static/"}}, good, MD5_GOOD, "", kMetadataText,
         "Invalid Sidecar XML url: http://127.0.0.1:"},
        {"metadata not found", {{"sc_package_remote_url", "@/static/FailuresEndWithTheErrorDialog/none.xml"}}, good,
         MD5_GOOD, "", kMetadataText, "Cannot download Sidecar XML metadata"},
        {"metadata not XML", {}, nullptr, MD5_GOOD, "", kMetadataText, "Sidecar XML metadata is not valid"},
        {"location key missing from the configuration", {{"sc_package_xml_tag_name_download_url", ""}}, good,
         MD5_GOOD, "", kMetadataText, "Cannot find 'sc_package_xml_tag_name_download_url' in config or its empty"},
        {"location entry missing from the metadata", {{"sc_package_xml_tag_name_download_url", "package/linux/url"}},
         good, MD5_GOOD, "", kMetadataText, "Cannot find 'package/linux/url' entry in Sidecar XML"},
        {"MD5 entry missing from the metadata", {}, good, MD5_NONE, "", kMetadataText,
         "Cannot find 'package/osx/md5' entry in Sidecar XML"},
        {"location naming no file", {}, "static/dl/..", MD5_GOOD, "", kMetadataText,
         "Invalid url for Sidecar download package: http://127.0.0.1:"},
        {"package not found", {}, "static/FailuresEndWithTheErrorDialog/dl/none.zip", MD5_GOOD, "", kPackageText,
         "Cannot download Sidecar installation package"},
        {"MD5 in upper case", {}, good, MD5_UPPER, "", kPackageText,
         "Download corrupted!! MD5 mismatch with original and calculated"},
        {"no MD5 to check against", {{"sc_package_xml_tag_name_md5", ""}}, good, MD5_NONE, "", kPackageText,
         "Sidecar package has no MD5 hash in its metadata; it is not installed"},
        {"no install folder configured", {{"sc_package_install_local_path", ""}}, good, MD5_GOOD, "", kInstallText,
         "Cannot extract archive file"},
        {"damaged archive", {}, bad, MD5_GOOD, "junk", kInstallText, "Cannot extract archive file"},
        {"archive reaching outside its folder", {}, bad, MD5_GOOD, "escape", kInstallText,
         "Cannot extract archive file"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.label);
        fs::remove_all(m_folder);
        std::string zip = ServePackage();
        const std::string badZip = m_folder + "/dl/bad.zip";
        if (std::string(c.package) == "junk")
        {
            zip = "PK\x03\x04 this is not really a zip";
            tessel_test::WriteFile(badZip, zip);
        }
        else if (std::string(c.package) == "escape")
        {
            ASSERT_EQ(tessel_test::RunProgram({"python3", "-c",
                                               "import sys, zipfile\n"
                                               "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
                                               "    z.writestr('Velmo Mobile Sidecar.app/ok.txt', 'ok')\n"
                                               "    z.writestr('../../escaped.txt', 'bad')\n",
                                               badZip}),
                      0);
            zip = tessel_test::ReadFile(badZip);
        }
        std::string md5 = c.md5 == MD5_NONE ? std::string() : Md5Of(zip);
        if (c.md5 == MD5_UPPER)
            for (char& ch : md5)
                ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        ServeMetadata(c.location ? Metadata(c.location, md5) : "not xml at all");
        std::map<std::string, std::string> config = c.config;
        for (auto& entry : config)
            if (!entry.second.empty() && entry.second[0] == '@')
                entry.second = Server().Url(entry.second.substr(1));
        ASSERT_TRUE(Configure(config));

        tessel_test::ModalDialogAnswerer answerer;
        ErrorDialog dialog(answerer);
        tessel_test::ScopedLogCapture log;
        {
            BootstrapStepInstallSC step;
            const Report report = Execute(step);
            EXPECT_EQ(report.from, STATE_INSTALL_SC);
            EXPECT_EQ(report.next, STATE_NONE);
            EXPECT_EQ(report.status, STATUS_ERROR);
            ASSERT_EQ(answerer.Records().size(), 1u);
            const tessel_test::ModalDialogRecord& record = answerer.Records()[0];
            EXPECT_EQ(record.caption, "Tessel Installer");
            EXPECT_NE(record.text.find("Application error."), std::string::npos) << record.text;
            EXPECT_NE(record.text.find("Cannot install additional components."), std::string::npos) << record.text;
            EXPECT_EQ(dialog.details, c.details);
            EXPECT_TRUE(tessel_test::Logged(log.Log(), c.logged)) << c.logged;
            EXPECT_EQ(OpenWindows(), 0u);
            EXPECT_FALSE(fs::exists(Env().DataHome() + "/Velmo/escaped.txt"));
            EXPECT_FALSE(fs::exists(Env().DataHome() + "/escaped.txt"));
            EXPECT_EQ(DownloadFolderFiles(), 0u) << "nothing downloaded is left behind";
            step.Unexecute(Context());
        }
        EXPECT_FALSE(fs::exists(Env().DataHome() + "/Velmo")) << "the undo removes the made levels";
    }
}

TEST_F(InstallSidecarTest, UrlCredentialsStayOutOfTheLog)
{
    const std::string port = std::to_string(Server().HttpPort());
    struct Case
    {
        const char* label;
        std::string remoteUrl;
        const char* location;
        const char* logged;
    };
    const Case cases[] = {
        {"metadata URL", "http://user:secret@127.0.0.1:" + port, "dl/pkg.zip",
         "Sidecar XML url doesn't contain path part: http://127.0.0.1:"},
        {"package URL taken from the metadata URL",
         "http://user:secret@127.0.0.1:" + port + "/static/UrlCredentialsStayOutOfTheLog/sidecar.xml", "dl/..",
         "Invalid url for Sidecar download package: http://127.0.0.1:"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.label);
        ServeMetadata(Metadata(c.location, "0123"));
        ASSERT_TRUE(Configure({{"sc_package_remote_url", c.remoteUrl}}));
        tessel_test::ModalDialogAnswerer answerer(wxID_OK);
        tessel_test::ScopedLogCapture log;
        BootstrapStepInstallSC step;
        EXPECT_EQ(Execute(step).status, STATUS_ERROR);
        EXPECT_TRUE(tessel_test::Logged(log.Log(), c.logged));
        EXPECT_FALSE(tessel_test::Logged(log.Log(), "secret"));
    }
}

TEST_F(InstallSidecarTest, NoMetadataUrlMeansNoThread)
{
    ASSERT_TRUE(Configure({{"sc_package_remote_url", ""}}));
    tessel_test::ModalDialogAnswerer answerer;
    tessel_test::ScopedLogCapture log;
    BootstrapStepInstallSC step;
    const Report report = Execute(step);
    EXPECT_EQ(report.next, STATE_NONE);
    EXPECT_EQ(report.status, STATUS_ERROR);
    EXPECT_TRUE(answerer.Records().empty());
    EXPECT_TRUE(tessel_test::Logged(log.Log(), "InstallSCThread::StartInstallSidecar one of arguments contains empty string."));
    EXPECT_TRUE(tessel_test::Logged(log.Log(), "Could not start install Sidecar thread"));
}

TEST_F(InstallSidecarTest, EngineUndoesTheSidecarWhenALaterStepFails)
{
    // A finalisation that fails, so that the engine undoes what came before it.
    StandInFor(STATE_FINALIZE) = tessel_test::StandIn{STATUS_ERROR, STATE_NONE};
    ASSERT_TRUE(Configure());
    const std::string zip = ServePackage();
    ServeMetadata(Metadata("static/EngineUndoesTheSidecarWhenALaterStepFails/dl/pkg.zip", Md5Of(zip)));
    // An earlier run stopped before the Sidecar step; its run state lies in the folder
    // above the Sidecar's, which therefore is not the step's to remove.
    const std::string runState = Env().DataHome() + "/Velmo/Tessel Installer/bootstrap.xml";
    ASSERT_TRUE(tessel_test::WriteFile(runState, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                                 "<bootstrap LastRunStatus=\"4\" LastRunState=\"4\" NextState=\"6\">\n"
                                                 "<state id=\"4\" status=\"1\"><object class=\"class\" uniqId=\"1\"/>"
                                                 "</state>\n</bootstrap>\n"));
    wxTheApp->Bind(static_cast<wxEventTypeTag<BootstrapEvent>>(EVT_BOOTSTRAP), &InstallSidecarTest::OnOutcome, this);
    tessel_test::ModalDialogAnswerer answerer;
    {
        BootstrapContext engine;
        engine.Run();
        EXPECT_TRUE(tessel_test::RunEventLoopUntil([&] { return m_outcome >= 0; }, 30000));
        EXPECT_EQ(m_outcome, BootstrapEvent::STEP_EXECUTION_ERROR);
        EXPECT_TRUE(Requested("dl/pkg.zip")) << "the Sidecar step ran";
        EXPECT_FALSE(fs::exists(m_sidecarFolder)) << "the engine's undo removed the Sidecar";
        EXPECT_TRUE(fs::exists(runState));
    }
    wxTheApp->Unbind(static_cast<wxEventTypeTag<BootstrapEvent>>(EVT_BOOTSTRAP), &InstallSidecarTest::OnOutcome, this);
    EXPECT_TRUE(answerer.Records().empty());
}

TEST_F(InstallSidecarTest, RegisteredForStateSix)
{
    std::unique_ptr<BootstrapStateBase> step(BootstrapStateFactory(STATE_INSTALL_SC));
    ASSERT_TRUE(step);
    EXPECT_NE(dynamic_cast<BootstrapStepInstallSC*>(step.get()), nullptr);
}

} // namespace
