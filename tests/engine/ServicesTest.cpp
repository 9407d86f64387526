// What the engine offers to steps: named properties, the temporary folder and the
// cleaner that removes what the installer made for itself.
#include "EngineFixture.h"
#include "engine/KnownFoldersCleanerMap.h"
#include "platform/UserFolders.h"

#include <filesystem>

#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Uses lstat, so a link would report its own mode and not its target's. The mask drops the file
// type but keeps the special bits, so a set-group-ID folder would not pass for 0700. A path that
// cannot be read gives 0.
mode_t ModeOf(const std::string& path)
{
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

TEST_F(EngineTest, StringPropertiesReadNullUntilSet)
{
    BootstrapContext context;
    using Setter = void (BootstrapContext::*)(const wxString&);
    using Getter = wxString (BootstrapContext::*)() const;
    struct Case
    {
        const char* key;
        Setter set;
        Getter get;
    } cases[] = {
        {"ApplicationInstalledPath", &BootstrapContext::SetApplicationInstalledPath,
         &BootstrapContext::GetApplicationInstalledPath},
        {"XmlAddrInfoInst", &BootstrapContext::SetXmlAddrInfoInst, &BootstrapContext::GetXmlAddrInfoInst},
        {"PackageInstallNetAddr", &BootstrapContext::SetPackageInstallNetAddr,
         &BootstrapContext::GetPackageInstallNetAddr},
        {"PackageMd5Hash", &BootstrapContext::SetPackageMd5Hash, &BootstrapContext::GetPackageMd5Hash},
        {"InstallationUrlType", &BootstrapContext::SetInstallationUrlType,
         &BootstrapContext::GetInstallationUrlType},
        {"ApplicationDownloadDir", &BootstrapContext::SetApplicationDownloadDir,
         &BootstrapContext::GetApplicationDownloadDir},
        {"InstallPackageRegistryPath", &BootstrapContext::SetInstallPackageRegistryPath,
         &BootstrapContext::GetInstallPackageRegistryPath},
    };
    // Three separate passes: every property is read before the first is set, and all are set
    // before the first is read back. Two properties sharing one slot would show, because each
    // value contains its own key.
    for (const Case& c : cases)
        EXPECT_EQ((context.*c.get)(), "null") << c.key;
    // Each property is set twice, to show that a later value replaces the earlier one.
    for (const Case& c : cases)
    {
        (context.*c.set)(wxString("first ") + c.key);
        (context.*c.set)(wxString("value of ") + c.key);
    }
    for (const Case& c : cases)
        EXPECT_EQ((context.*c.get)(), wxString("value of ") + c.key) << c.key;
}

TEST_F(EngineTest, InstalledFlagAndPath)
{
    BootstrapContext context;
    // Starts at a value the engine would not give, so the -1 below proves that the call wrote to
    // it.
    int installed = 99;
    EXPECT_EQ(context.GetApplicationInstalled(installed), "null");
    EXPECT_EQ(installed, -1);

    context.SetApplicationInstalled(1, "/apps/Target.app");
    EXPECT_EQ(context.GetApplicationInstalled(installed), "/apps/Target.app");
    EXPECT_EQ(installed, 1);
    // Changes the flag through its own setter, which must act on the same value that the combined
    // call above set to 1.
    context.SetIsApplicationInstalled(0);
    EXPECT_EQ(context.GetIsApplicationInstalled(), 0);
    EXPECT_EQ(context.GetEulaDialogMode(), -1);
}

// Builds the expected path from the effective user id, as the engine must: for user 1000,
// tessel-1000/Velmo/tessel-engine-test/dl below the temporary folder. The root is separate for
// each user; the two levels below it are the vendor and the application.
class TempFolderTest : public EngineTest
{
protected:
    std::string Root() { return Env().TempDir() + "/tessel-" + std::to_string(geteuid()); }
    std::string Expected() { return Root() + "/Velmo/tessel-engine-test/dl"; }
};

TEST_F(TempFolderTest, MadePrivateAndCreatedLevelsAreRegistered)
{
    BootstrapContext context;
    const wxFileName folder = context.GetTempFolder("dl", true);
    ASSERT_TRUE(folder.IsOk());
    EXPECT_EQ(folder.GetPath(), Expected());
    // The last component must be part of the folder path. Were "dl" taken as a file name, GetPath
    // would stop one level higher.
    EXPECT_TRUE(folder.GetFullName().empty());
    // Every level has to be private, not just the innermost: write access to a higher one would
    // let others replace what lies below it.
    for (const std::string& level :
         {Root(), Root() + "/Velmo", Root() + "/Velmo/tessel-engine-test", Expected()})
        EXPECT_EQ(ModeOf(level), 0700u) << level;

    // Asking again creates nothing and finds the same folder.
    EXPECT_EQ(context.GetTempFolder("dl", true).GetPath(), Expected());
}

TEST_F(TempFolderTest, CleanerRemovesOnlyTheLevelsThisRunCreated)
{
    // The last three flags say what is left once the engine is gone. With "root existed" the run
    // creates the vendor and application levels and removes both, but leaves the root. With "a
    // file left inside" the innermost folder is not empty, so it stays and keeps each level above
    // it.
    struct Case
    {
        const char* name;
        bool rootExisted;
        bool vendorExisted;
        bool registerCreated;
        bool leaveFile;
        bool rootRemains;
        bool vendorRemains;
        bool appRemains;
    } cases[] = {
        {"all levels new", false, false, true, false, false, false, false},
        {"root existed", true, false, true, false, true, false, false},
        {"vendor level existed", true, true, true, false, true, true, false},
        {"not registered", false, false, false, false, true, true, true},
        {"a file left inside", false, false, true, true, true, true, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::string vendor = Root() + "/Velmo";
        // Clears what the previous case left, since several of them end with folders still in
        // place.
        fs::remove_all(Root());
        if (c.rootExisted)
        {
            // The mode is given explicitly, because a root that is open to everyone is refused and
            // the case would fail before it reached the cleaner.
            ASSERT_EQ(::mkdir(Root().c_str(), 0700), 0);
        }
        if (c.vendorExisted)
            fs::create_directories(vendor);
        {
            // The inner scope matters: removal happens when the context is destroyed, so the
            // checks come after the closing brace.
            BootstrapContext context;
            // Asks for two levels at once. Both must be registered, or "dl" would remain and hold
            // up every level above it.
            const wxFileName folder = context.GetTempFolder("dl/sub", c.registerCreated);
            ASSERT_TRUE(folder.IsOk());
            if (c.leaveFile)
            {
                ASSERT_TRUE(tessel_test::WriteFile(Expected() + "/sub/user.dat", "x"));
            }
        }
        EXPECT_EQ(fs::exists(Root()), c.rootRemains);
        EXPECT_EQ(fs::exists(vendor), c.vendorRemains);
        EXPECT_EQ(fs::exists(vendor + "/tessel-engine-test"), c.appRemains);
    }
}

TEST_F(TempFolderTest, ForeignLevelsAreNeverUsed)
{
    fs::create_directories(Root());
    const std::string vendor = Root() + "/Velmo";
    // Stands for a folder outside the temporary tree. It must stay empty in every case, which
    // shows that the link to it was not followed.
    const std::string elsewhere = Env().Root() + "/elsewhere";
    fs::create_directories(elsewhere);
    struct Case
    {
        const char* name;
        std::function<bool()> prepare;
    } cases[] = {
        {"writable by others",
         [&] { return fs::create_directory(vendor) && ::chmod(vendor.c_str(), 0777) == 0; }},
        {"a link to another folder", [&] { return ::symlink(elsewhere.c_str(), vendor.c_str()) == 0; }},
        {"a file", [&] { return tessel_test::WriteFile(vendor, "x"); }},
        {"another user's folder",
         [&] { return geteuid() == 0 && fs::create_directory(vendor) && ::chown(vendor.c_str(), 65534, 65534) == 0; }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Removes whatever the previous case put there. For the link this deletes the link itself
        // and not the folder it leads to.
        fs::remove_all(vendor);
        if (!c.prepare())
        {
            // Without superuser rights the last case stops at its geteuid test, before it creates
            // anything, and is skipped. A failure to prepare any other case ends the test.
            ASSERT_STREQ(c.name, "another user's folder") << "could not prepare the case";
            continue; // only the superuser can give a folder away
        }
        BootstrapContext context;
        EXPECT_FALSE(context.GetTempFolder("dl", true).IsOk());
        EXPECT_TRUE(fs::is_empty(elsewhere));
    }
}

TEST_F(TempFolderTest, RootMustBeThisUsersPrivateFolder)
{
    fs::create_directories(Root());
    // Set with chmod, because the mode given when a folder is created is reduced by the umask.
    ASSERT_EQ(::chmod(Root().c_str(), 0777), 0);
    BootstrapContext context;
    EXPECT_FALSE(context.GetTempFolder("dl", true).IsOk());
    // The refusal comes before anything is created below the root.
    EXPECT_FALSE(fs::exists(Root() + "/Velmo"));
}

TEST_F(TempFolderTest, DotComponentsAreRefused)
{
    // "a/../../b" would climb out of the application's folder, while "./x" would stay inside it.
    // Both are refused: the component itself decides, not where the path ends up.
    BootstrapContext context;
    for (const char* sub : {"..", "a/../../b", "./x"})
        EXPECT_FALSE(context.GetTempFolder(sub, true).IsOk()) << sub;
}

TEST_F(EngineTest, UserDataFolderFromTheConfiguration)
{
    const std::string ini = Env().Root() + "/bootstrap.ini";
    ASSERT_TRUE(tessel_test::WriteFile(ini, "[packages]\n"
                                            "two=Velmo/Target\n"
                                            "one=Target\n"
                                            "leading=/abs/x\n"
                                            "slashes=a//b/\n"
                                            "empty=\n"
                                            "up=a/../b\n"
                                            "parent=..\n"
                                            "dot=./x\n"));
    // The configuration is shared by the whole process, so it is destroyed at the end of the test,
    // and later tests do not see these keys.
    ASSERT_TRUE(ApplicationConfig::SetAndCheckConfigFile(ini, wxArrayString()))
        << ApplicationConfig::GetLastError();
    const std::string root = Env().DataHome();
    // Levels run from the outermost to the folder itself. Empty parts are dropped, so "a//b/"
    // gives a and a/b, and a leading slash does not lead out of the data folder: "/abs/x" becomes
    // abs/x below it.
    struct Case
    {
        const char* key;
        std::vector<std::string> levels; // empty: the value is refused
    } cases[] = {
        {"two", {root + "/Velmo", root + "/Velmo/Target"}},
        {"one", {root + "/Target"}},
        {"leading", {root + "/abs", root + "/abs/x"}},
        {"slashes", {root + "/a", root + "/a/b"}},
        {"empty", {}},
        {"missing", {}},
        {"up", {}},
        {"parent", {}},
        {"dot", {}},
    };
    BootstrapContext context;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.key);
        wxArrayString levels;
        // An entry from before the call must be gone afterwards, also when the value is refused
        // and the list is expected to be empty.
        levels.push_back("stale");
        const wxFileName folder = context.GetUserDataFolder("/packages/", c.key, &levels);
        std::vector<std::string> got;
        for (const wxString& level : levels)
            got.push_back(level.ToStdString());
        EXPECT_EQ(got, c.levels);
        if (c.levels.empty())
            EXPECT_FALSE(folder.IsOk()) << "never the user data folder itself";
        else
            EXPECT_EQ(folder.GetPath(), c.levels.back());
        // The list of levels is optional, and leaving it out must not change the folder or the
        // refusal.
        EXPECT_EQ(context.GetUserDataFolder("/packages/", c.key).GetPath(), folder.GetPath());
    }
    EXPECT_FALSE(fs::exists(root + "/Velmo")) << "nothing is created";
    ApplicationConfig::Destroy();
}

TEST(CleanerOrder, DeeperFoldersComeFirstAndEqualDepthsStayDistinct)
{
    CmpByFoldersCount less;
    EXPECT_TRUE(less("/a/b/c", "/a/b"));
    EXPECT_FALSE(less("/a/b", "/a/b/c"));
    EXPECT_TRUE(less("\\a\\b", "/a")) << "both separators count";
    // Exactly one direction must be true. If both were false, an ordered map would treat the two
    // paths as the same key and drop one of them.
    EXPECT_NE(less("/a/x", "/a/y"), less("/a/y", "/a/x"));
    EXPECT_FALSE(less("/a/x", "/a/x"));
}

// Tests the cleaner on its own, without an engine, on paths below one folder of the test
// environment.
class CleanerTest : public tessel_test::TesselTest
{
protected:
    std::string P(const std::string& sub) { return Env().Root() + "/c/" + sub; }
};

TEST_F(CleanerTest, RemovesRegisteredFilesThenEmptyFoldersDeepestFirst)
{
    fs::create_directories(P("one/deep/deeper"));
    fs::create_directories(P("two"));
    fs::create_directories(P("full"));
    fs::create_directories(P("outer/unregistered"));
    ASSERT_TRUE(tessel_test::WriteFile(P("one/deep/pkg.tar.gz"), "x"));
    ASSERT_TRUE(tessel_test::WriteFile(P("full/keep.txt"), "x"));
    ASSERT_TRUE(tessel_test::WriteFile(P("kept.txt"), "x"));
    {
        // The cleaner does its work in its destructor, so the inner scope has to close before the
        // files are checked.
        KnownFoldersCleanerMap cleaner;
        // Registered parent before child: the order of removal does not depend on it.
        cleaner.AddFolder(P("one"), true);
        cleaner.AddFolder(P("one/deep"), true);
        cleaner.AddFolder(P("one/deep/deeper"), true);
        cleaner.AddFolder(P("two"), true);
        cleaner.AddFolder(P("full"), true);
        cleaner.AddFolder(P("outer"), true);
        // This file lies in a registered folder, so files have to go before folders: "one/deep"
        // could not be removed while it still held the package.
        cleaner.AddFile(P("one/deep/pkg.tar.gz"), true);
        cleaner.AddFile(P("kept.txt"), false);
        // Registering a path that does not exist must not disturb the removal of the rest.
        cleaner.AddFile(P("missing.txt"), true);
        EXPECT_EQ(cleaner.GetFolders().begin()->first, wxString(P("one/deep/deeper")));
    }
    EXPECT_FALSE(fs::exists(P("one")));
    EXPECT_FALSE(fs::exists(P("two")));
    EXPECT_TRUE(fs::exists(P("full/keep.txt")));
    EXPECT_TRUE(fs::exists(P("kept.txt")));
    // A folder the installer did not register is not its to remove, empty or not.
    EXPECT_TRUE(fs::exists(P("outer/unregistered")));
}

TEST_F(CleanerTest, KeepRegistrationWins)
{
    // Removal needs agreement from both registrations. With {false, true} the later true does not
    // lift the earlier false, so the path remains, just as it does in the opposite order.
    struct Case
    {
        bool first;
        bool second;
        bool remains;
    } cases[] = {
        {true, true, false},
        {true, false, true},
        {false, true, true},
        {false, false, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.first << " then " << c.second);
        fs::create_directories(P("f"));
        ASSERT_TRUE(tessel_test::WriteFile(P("file"), "x"));
        {
            KnownFoldersCleanerMap cleaner;
            cleaner.AddFolder(P("f"), c.first);
            cleaner.AddFolder(P("f"), c.second);
            cleaner.AddFile(P("file"), c.first);
            cleaner.AddFile(P("file"), c.second);
            // The same path registered twice makes one entry, with the two wishes merged into it.
            EXPECT_EQ(cleaner.GetFolders().size(), 1u);
        }
        EXPECT_EQ(fs::exists(P("f")), c.remains);
        EXPECT_EQ(fs::exists(P("file")), c.remains);
        // Three of the cases leave the file and folder behind, so the tree is cleared before the
        // next case creates its own.
        fs::remove_all(P(""));
    }
}

TEST_F(CleanerTest, LinksGoButNotWhatTheyPointAt)
{
    fs::create_directories(P("target"));
    ASSERT_TRUE(tessel_test::WriteFile(P("target/data"), "x"));
    fs::create_directory_symlink(P("target"), P("dirlink"));
    fs::create_symlink(P("target/data"), P("filelink"));
    {
        KnownFoldersCleanerMap cleaner;
        cleaner.AddFile(P("filelink"), true);
        cleaner.AddFile(P("target"), true); // a folder registered as a file stays
        // The kind of registration decides what happens to a link: registered as a file it is
        // removed, registered as a folder it stays.
        cleaner.AddFolder(P("dirlink"), true);
    }
    // is_symlink looks at the link itself, whereas exists would follow it and report on the
    // target.
    EXPECT_FALSE(fs::is_symlink(P("filelink")));
    EXPECT_TRUE(fs::exists(P("target/data")));
    EXPECT_TRUE(fs::is_symlink(P("dirlink")));
}

} // namespace
