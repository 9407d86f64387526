// The three steps in a row: manifest, verified download and extraction, then the undo
// of all three when a later step fails.
#include "StepsFixture.h"

#include <filesystem>

namespace fs = std::filesystem;
using steps_test::StepsTest;

namespace {

class ChainTest : public StepsTest
{
protected:
    void SetUp() override
    {
        StepsTest::SetUp();
        StandInsAroundStepUnderTest();
    }

    // Works back from the package: its MD5 is known once the archive is built, and the manifest
    // can then name the archive's address. The digest file and the manifest entry both carry the
    // number 31.
    void ServeRelease()
    {
        const std::string md5 = ServePackage("rel/tessel_tool_3_1.tar.gz",
                                             {{"Tessel Tool.app/Contents/MacOS/tessel-tool", "tool", 0755},
                                              {"Tessel Tool.app/Contents/Info.plist", "<plist/>", 0644}});
        Serve("rel/osx_31.md5", md5 + "\n");
        const std::string manifest = Serve("rel/installer.xml", Manifest({{31, StaticUrl("rel/tessel_tool_3_1.tar.gz"), true}}));
        // Captured by value, because the manifest address is a local of this method and the seed
        // must outlive it.
        Seed(STATE_PACKAGE_SELECT, [=](BootstrapContext* context) { context->SetXmlAddrInfoInst(manifest); });
    }
};

TEST_F(ChainTest, FromManifestToInstalledApplication)
{
    ServeRelease();
    RunChain();
    EXPECT_EQ(Result().runStatus, BootstrapEvent::DONE);
    EXPECT_EQ(Journal(), (std::vector<std::string>{"exec 1", "exec 6"}));
    EXPECT_EQ(tessel_test::ReadFile(InstallDir() + "/Tessel Tool.app/Contents/MacOS/tessel-tool"), "tool");
    EXPECT_TRUE(fs::exists(InstallDir() + "/Install.log"));
    EXPECT_TRUE(DialogTexts().empty());
    // The temporary folder can be expected empty after EndRun, not before it.
    EndRun();
    EXPECT_TRUE(steps_test::Tree(TempRoot() + "/Velmo").empty()) << "the package and its folders are gone";
}

TEST_F(ChainTest, LaterFailureUndoesAllThree)
{
    ServeRelease();
    EndWith(STATE_INSTALL_SC, STATUS_ERROR);
    RunChain();
    EXPECT_EQ(Result().runStatus, BootstrapEvent::STEP_EXECUTION_ERROR);
    // Checked before EndRun, so the undo itself must have removed the folder.
    EXPECT_FALSE(fs::exists(Env().DataHome() + "/Acme"));
    EndRun();
    EXPECT_TRUE(steps_test::Tree(TempRoot() + "/Velmo").empty());
}

} // namespace
