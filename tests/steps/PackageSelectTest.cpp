// Package selection: the manifest's rules, the MD5 file's name and address, and the
// step's outcomes when it runs in the engine against the loopback server.
#include "steps/BootstrapStepPackageSelect.h"
#include "steps/StepHelpers.h"
#include "StepsFixture.h"

#include <filesystem>

namespace fs = std::filesystem;
using steps_test::StepsTest;

namespace {

struct ManifestCase
{
    const char* name;
    const char* xml;
    bool testBuild;
    bool chosen;
    const char* url;
    const char* log;
};

const char* const kOsx = "platform=\"osx\"";

std::string Entry(const std::string& attributes, const std::string& body)
{
    return "<install " + attributes + ">" + body + "</install>";
}

std::string Body(const std::string& version, const std::string& url, const std::string& active)
{
    return "<version>" + version + "</version><url>" + url + "</url><active>" + active + "</active>";
}

class PackageSelectTest : public StepsTest
{
protected:
    void SetUp() override
    {
        StepsTest::SetUp();
        StandInsAroundStepUnderTest();
    }

    std::string WriteManifest(const std::string& text)
    {
        const std::string path = Env().Root() + "/manifest.xml";
        EXPECT_TRUE(tessel_test::WriteFile(path, text));
        return path;
    }
};

TEST_F(PackageSelectTest, ManifestRulesChooseThePackage)
{
    const std::string e3 = Entry(kOsx, Body("3", "u3", "true"));
    const std::string e10 = Entry(kOsx, Body("10", "u10", "true"));
    const std::string e9 = Entry(kOsx, Body("9", "u9", "true"));
    const std::string active5 = Entry(kOsx, Body("5", "u5", "true"));
    const std::string inactive7 = Entry(kOsx, Body("7", "u7", "false"));
    const std::string wrap1 = "<installer>" + e3 + "</installer>";
    const std::string numeric = "<installer>" + e3 + e10 + e9 + "</installer>";
    const std::string mixed = "<installer>" + active5 + inactive7 + "</installer>";
    const std::string upperPlatform = "<installer>" + Entry("platform=\"OSX\"", Body("1", "upper", "TRUE")) + "</installer>";
    const std::string otherPlatforms = "<installer>" + Entry("platform=\"mac\"", Body("8", "mac", "true")) +
                                       Entry("", Body("9", "none", "true")) + Entry("platform=\"\"", Body("9", "empty", "true")) +
                                       e3 + "</installer>";
    const std::string noActive = "<installer>" + Entry(kOsx, "<version>9</version><url>noactive</url>") + e3 + "</installer>";
    const std::string badVersion = "<installer>" + Entry(kOsx, Body("12a", "bad", "true")) + e3 + "</installer>";
    const std::string emptyVersion = "<installer>" + Entry(kOsx, Body("", "nover", "true")) + e3 + "</installer>";
    const std::string emptyUrl = "<installer>" + e3 + Entry(kOsx, Body("30", "", "true")) + "</installer>";
    const std::string emptyUrlTestBuild = "<installer>" + Entry(kOsx, Body("30", "", "false")) + e3 + "</installer>";
    const std::string onlyEmptyUrl = "<installer>" + Entry(kOsx, Body("30", "", "true")) + "</installer>";
    const std::string equalVersions = "<installer>" + Entry(kOsx, Body("3", "first", "true")) +
                                      Entry(kOsx, Body("3", "second", "true")) + Entry(kOsx, Body("3", "", "true")) +
                                      Entry(kOsx, Body("3", "third", "false")) + "</installer>";
    const std::string emptyActive = "<installer>" + Entry(kOsx, Body("20", "u20", "")) + e3 + "</installer>";
    const std::string allInactive = "<installer>" + inactive7 + Entry(kOsx, Body("2", "u2", "no")) + "</installer>";
    const std::string laterWins = "<installer>" +
                                  Entry(kOsx, "<version>4</version><url>first</url><active>true</active>"
                                              "<url>second</url><url></url><md5hash>abc</md5hash><other>x</other>") +
                                  "</installer>";
    const std::string noise = "<installer><!-- note --><package>x</package>text" + e3 + "<install>" +
                              Body("50", "noattr", "true") + "</install></installer>";
    const std::string wrongRoot = "<Installer>" + e3 + "</Installer>";

    const ManifestCase cases[] = {
        {"single entry", wrap1.c_str(), false, true, "u3", "Choosed package to download: u3"},
        {"numeric order", numeric.c_str(), false, true, "u10", nullptr},
        {"highest active", mixed.c_str(), false, true, "u5", nullptr},
        {"test build takes the highest", mixed.c_str(), true, true, "u7", nullptr},
        {"platform ignores case", upperPlatform.c_str(), false, true, "upper", nullptr},
        {"other or missing platform skipped", otherPlatforms.c_str(), false, true, "u3", nullptr},
        {"entry without active skipped", noActive.c_str(), false, true, "u3", nullptr},
        {"unparsable version dropped", badVersion.c_str(), false, true, "u3", nullptr},
        {"empty version dropped", emptyVersion.c_str(), false, true, "u3", nullptr},
        {"empty url dropped", emptyUrl.c_str(), false, true, "u3", "Choosed package to download: u3"},
        {"empty url dropped for a test build", emptyUrlTestBuild.c_str(), true, true, "u3", nullptr},
        {"only an empty url", onlyEmptyUrl.c_str(), false, false, "", nullptr},
        {"equal versions: the later active entry", equalVersions.c_str(), false, true, "second", nullptr},
        {"equal versions: the later entry for a test build", equalVersions.c_str(), true, true, "third", nullptr},
        {"empty active is inactive", emptyActive.c_str(), false, true, "u3", nullptr},
        {"empty active still counts for a test build", emptyActive.c_str(), true, true, "u20", nullptr},
        {"nothing active", allInactive.c_str(), false, false, "", "Choosed package to download: "},
        {"later non-empty text wins", laterWins.c_str(), false, true, "second", nullptr},
        {"other children ignored", noise.c_str(), false, true, "u3", nullptr},
        {"no entries", "<installer/>", false, false, "", nullptr},
        {"root name is case-sensitive", wrongRoot.c_str(), false, false, "", "Drix Update fails! Wrong XML file format."},
        {"not XML", "this is not xml <", false, false, "", "The downloaded XML file cannot be loaded."},
    };
    for (const ManifestCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        BootstrapStepPackageSelect step;
        step.SetTestBuild(c.testBuild);
        EXPECT_EQ(step.DoProcessConfigXML(wxString::FromUTF8(WriteManifest(c.xml).c_str())), c.chosen);
        if (c.chosen)
        {
            EXPECT_EQ(step.GetChosenPackage().url, wxString::FromUTF8(c.url));
        }
        if (c.log)
        {
            EXPECT_TRUE(LogContains(c.log)) << c.log;
        }
    }

    BootstrapStepPackageSelect step;
    ASSERT_TRUE(step.DoProcessConfigXML(wxString::FromUTF8(WriteManifest(laterWins).c_str())));
    EXPECT_EQ(step.GetChosenPackage().md5, "abc");
    EXPECT_EQ(step.GetChosenPackage().version, 4);
    EXPECT_FALSE(step.DoProcessConfigXML(wxString::FromUTF8((Env().Root() + "/missing.xml").c_str())));
    EXPECT_TRUE(LogContains("Cant open xml file: " + Env().Root() + "/missing.xml"));
}

TEST_F(PackageSelectTest, Md5FileNameAndAddress)
{
    const struct
    {
        const char* url;
        const char* address;
    } cases[] = {
        {"https://dl.example:8443/a/b/pkg_2_5.tar.gz?x=1&y=2#top", "https://dl.example:8443/a/b/osx_25.md5?x=1&y=2#top"},
        {"http://dl.example/pkg1.zip", "http://dl.example//osx_1.md5"},
        {"http://user:secret@dl.example/tessel/tool_4.1.2_build77.tar.gz", "http://dl.example/tessel/osx_41277.md5"},
        {"http://dl.example/tessel/nodigits.tgz", "http://dl.example/tessel/osx_.md5"},
        {"http://dl.example/tessel/", ""},
        {"http://dl.example/tessel/?f=/x/tool_9.tar.gz", ""},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(BootstrapStepPackageSelect::Md5Address(c.url), wxString(c.address)) << c.url;
}

TEST_F(PackageSelectTest, LocalNamesComeFromTheUrlAndStayInTheFolder)
{
    const struct
    {
        const char* url;
        const char* name;
    } cases[] = {
        {"http://h/tessel/installer.xml", "installer.xml"},
        {"http://h/tessel/", "fallback"},
        {"http://h/tessel/..", "fallback"},
        {"http://h/tessel/.", "fallback"},
        {"installer.xml", "installer.xml"},
        {"http://h/tessel/tool_2.tar.gz?sig=abc", "tool_2.tar.gz"},
        {"http://h/tessel/tool_2.tar.gz#part", "tool_2.tar.gz"},
        {"http://h/tessel/tool_2.tar.gz?next=/a/b.zip#c/d.zip", "tool_2.tar.gz"},
        {"http://h/tessel/?file=tool.tar.gz", "fallback"},
        {"http://h", "fallback"},
        {"http://h?x=/tool.tar.gz", "fallback"},
        {"//h/tool.zip", "tool.zip"},
        {"sc/sidecar.zip?v=2", "sidecar.zip"},
        {"http://h/tessel/a b.zip", "a b.zip"},
        {"http://h/tessel/a\tb.zip", "fallback"},
        {"http://h/tessel/a\x01" "b.zip", "fallback"},
        {"http://h/tessel/a\x7f.zip", "fallback"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(step_helpers::UrlFileName(c.url, "fallback"), wxString(c.name)) << c.url;
}

TEST_F(PackageSelectTest, ChoosesAndVerifiesThroughTheEngine)
{
    const std::string packageMd5 = ServePackage("sel/tool_1_2.tar.gz", {{"a.txt", "a"}});
    const std::string packageUrl = StaticUrl("sel/tool_1_2.tar.gz");
    Serve("sel/osx_12.md5", packageMd5 + "\n");
    const std::string manifest = Serve("sel/installer.xml", Manifest({{1, StaticUrl("sel/old_1.tar.gz"), true},
                                                                      {2, packageUrl, true},
                                                                      {3, StaticUrl("sel/new_3.tar.gz"), false}}));
    Seed(STATE_PACKAGE_SELECT, [&](BootstrapContext* context) { context->SetXmlAddrInfoInst(manifest); });
    EndWith(STATE_DOWNLOAD, STATUS_DONE);

    RunChain();
    EXPECT_EQ(Result().runStatus, BootstrapEvent::DONE);
    EXPECT_EQ(Journal(), (std::vector<std::string>{"exec 1", "exec 3"}));
    EXPECT_EQ(Context()->GetPackageInstallNetAddr(), wxString(packageUrl));
    EXPECT_EQ(Context()->GetPackageMd5Hash(), wxString(packageMd5));
    EXPECT_EQ(Context()->GetInstallationUrlType(), "http");
    EXPECT_TRUE(DialogTexts().empty());
    EXPECT_FALSE(fs::exists(PackageFolder() + "/installer.xml")) << "the manifest goes once it is read";
    EXPECT_TRUE(LogContains("Downloading MD5 checksum from: '" + StaticUrl("sel/osx_12.md5") + "'"));
    EndRun();
    EXPECT_TRUE(steps_test::Tree(TempRoot() + "/Velmo").empty()) << "the temporary folders go at the end";
}

TEST_F(PackageSelectTest, WithoutVerificationNoMd5IsFetched)
{
    LoadConfig(false);
    const std::string manifest = Serve("nover/installer.xml", Manifest({{7, StaticUrl("nover/tool_7.tar.gz"), true}}));
    Seed(STATE_PACKAGE_SELECT, [&](BootstrapContext* context) { context->SetXmlAddrInfoInst(manifest); });
    EndWith(STATE_DOWNLOAD, STATUS_DONE);

    RunChain();
    EXPECT_EQ(Result().runStatus, BootstrapEvent::DONE);
    EXPECT_EQ(Context()->GetPackageInstallNetAddr(), wxString(StaticUrl("nover/tool_7.tar.gz")));
    EXPECT_EQ(Context()->GetPackageMd5Hash(), "null");
    EXPECT_FALSE(LogContains("Downloading MD5 checksum"));
}

TEST_F(PackageSelectTest, UrlKindIsHandedOn)
{
    LoadConfig(false);
    const struct
    {
        const char* url;
        const char* kind;
    } cases[] = {
        {"http://h/p.tar.gz", "http"},
        {"HTTPS://h/p.tar.gz", "https"},
        {"ftp://h/p.tar.gz", "null"},
        {"p.tar.gz", "unknown"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.url);
        const std::string manifest = Serve("kind/installer.xml", Manifest({{1, c.url, true}}));
        Seed(STATE_PACKAGE_SELECT, [&](BootstrapContext* context) { context->SetXmlAddrInfoInst(manifest); });
        EndWith(STATE_DOWNLOAD, STATUS_DONE);
        RunChain();
        EXPECT_EQ(Result().runStatus, BootstrapEvent::DONE);
        EXPECT_EQ(Context()->GetInstallationUrlType(), wxString(c.kind));
        EndRun();
    }
}

TEST_F(PackageSelectTest, FailuresExplainThemselvesAndUndo)
{
    const std::string packageUrl = StaticUrl("fail/tool_5.tar.gz");
    const std::string good = Manifest({{5, packageUrl, true}});
    const std::string downloadText = "Can't download installation configuration file.";
    const std::string metadataText = "Cannot download installation metadata.";
    const std::string verificationText = "Cannot download installation verification file.";
    const struct
    {
        const char* name;
        const char* manifestPath; // null: no manifest address at all
        std::string manifest;     // empty: not on the server
        const char* md5; // null: no MD5 file on the server
        std::string dialog;
    } cases[] = {
        {"no manifest address", nullptr, "", nullptr, ""},
        {"manifest missing on the server", "fail/absent.xml", "", nullptr, downloadText},
        {"manifest corrupted", "fail/corrupt.xml", "<installer><install", nullptr, metadataText},
        {"no active package", "fail/inactive.xml", Manifest({{5, packageUrl, false}}), nullptr, metadataText},
        {"MD5 file missing", "fail/nomd5.xml", good, nullptr, verificationText},
        {"MD5 file empty", "fail/emptymd5.xml", good, "", verificationText},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        fs::remove(Server().DocRoot() + "/fail/osx_5.md5");
        if (c.md5)
            Serve("fail/osx_5.md5", c.md5);
        std::string address;
        if (c.manifestPath)
            address = c.manifest.empty() ? StaticUrl(c.manifestPath) : Serve(c.manifestPath, c.manifest);
        Seed(STATE_PACKAGE_SELECT, [&](BootstrapContext* context) {
            if (!address.empty())
                context->SetXmlAddrInfoInst(address);
        });
        EndWith(STATE_DOWNLOAD, STATUS_DONE);
        const size_t before = Dialogs().Records().size();

        RunChain();
        EXPECT_EQ(Result().runStatus, BootstrapEvent::STEP_EXECUTION_ERROR);
        EXPECT_EQ(Journal().back(), "undo 1");
        tessel_test::ResetStandIns();
        const auto& records = Dialogs().Records();
        if (c.dialog.empty())
        {
            EXPECT_EQ(records.size(), before);
            EXPECT_TRUE(LogContains("Couldnt get xml address path"));
        }
        else
        {
            ASSERT_EQ(records.size(), before + 1);
            EXPECT_NE(records.back().text.find(c.dialog), std::string::npos) << records.back().text;
            EXPECT_NE(records.back().text.find("Installation aborted."), std::string::npos);
            EXPECT_EQ(records.back().caption, "Tessel Installer");
        }
        EXPECT_EQ(Context()->GetPackageInstallNetAddr(), "null");
        EndRun();
        // The MD5 file is fetched into the private root itself, the manifest below it.
        std::vector<std::string> left;
        for (const std::string& entry : steps_test::Tree(TempRoot()))
            if (entry != "Velmo")
                left.push_back(entry);
        EXPECT_TRUE(left.empty()) << "left behind: " << left.front();
    }
}

} // namespace
