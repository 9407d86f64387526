// Loading the configuration: file look-up, required groups, the group store and
// the expansion of ${...} references.
#include "config/ApplicationConfig.h"
#include "ConfigTestSupport.h"
#include "WxTestSupport.h"
#include "platform/MainBundle.h"
#include "platform/UserFolders.h"

#include <gtest/gtest.h>

#include <wx/filefn.h>
#include <wx/log.h>
#include <wx/utils.h>

#include <atomic>
#include <clocale>
#include <thread>
#include <vector>

using tessel_test::WriteFile;

namespace {

TEST_F(ConfigTest, RelativeNameResolvesInResourcesNotInWorkingFolder)
{
    WriteIni("[vendor]\nvendor_name=FromBundle\n");
    // A decoy beside the working folder must never be read.
    const std::string work = Env().Root() + "/work";
    ASSERT_TRUE(WriteFile(work + "/cfg/bootstrap.ini", "[vendor]\nvendor_name=FromWorkDir\n"));
    const wxString oldCwd = wxGetCwd();
    ASSERT_TRUE(wxSetWorkingDirectory(work));

    // Both files hold the same group and key with different values, so the value read tells which
    // of the two was opened.
    EXPECT_TRUE(ApplicationConfig::SetAndCheckConfigFile("cfg/bootstrap.ini", Groups({"/vendor/"})));
    EXPECT_EQ(ApplicationConfig::GetValue("/vendor/", "vendor_name"), "FromBundle");

    // The decoy is still there, so a fallback to the working folder would make this load succeed.
    std::remove((Resources() + "/cfg/bootstrap.ini").c_str());
    EXPECT_FALSE(ApplicationConfig::SetAndCheckConfigFile("cfg/bootstrap.ini", wxArrayString()));
    EXPECT_TRUE(ApplicationConfig::GetLastError().StartsWith("Configuration file cannot be found in '"));
    EXPECT_EQ(ApplicationConfig::ReadString("vendor_name", "/vendor/"), "");
    wxSetWorkingDirectory(oldCwd);
}

// An absolute path is opened directly, although it lies outside the resources folder where
// relative names are looked up.
TEST_F(ConfigTest, AbsoluteNameIsUsedAsGiven)
{
    const std::string other = Env().Root() + "/elsewhere/my.ini";
    ASSERT_TRUE(WriteFile(other, "[bootstrap]\nk=v\n"));
    EXPECT_TRUE(ApplicationConfig::SetAndCheckConfigFile(other, Groups({"/bootstrap/"})));
    EXPECT_EQ(ApplicationConfig::GetValue("/bootstrap/", "k"), "v");
}

TEST_F(ConfigTest, LoadFailuresGiveTheirTexts)
{
    const wxString oldCwd = wxGetCwd();
    // With the resources folder as the working folder, the path in the message shrinks to the
    // given name, and the test can compare the whole text instead of its start.
    ASSERT_TRUE(wxSetWorkingDirectory(Resources()));
    EXPECT_FALSE(ApplicationConfig::SetAndCheckConfigFile("cfg/missing.ini", wxArrayString()));
    // The name is shown relative to the working folder.
    EXPECT_EQ(ApplicationConfig::GetLastError(),
              "Configuration file cannot be found in 'cfg/missing.ini'.");

    EXPECT_FALSE(ApplicationConfig::SetAndCheckConfigFile("", wxArrayString()));
    EXPECT_TRUE(ApplicationConfig::GetLastError().StartsWith("Configuration file name is incorrect '"));

    // A name that names no file is quoted relative to the working folder too.
    const std::string names[] = {"cfg/", Resources() + "/cfg/"};
    // The relative and the absolute spelling must end in the same message, which shows that the
    // text is built from the resolved path and not from the argument.
    for (const std::string& name : names)
    {
        EXPECT_FALSE(ApplicationConfig::SetAndCheckConfigFile(wxString::FromUTF8(name), wxArrayString())) << name;
        EXPECT_EQ(ApplicationConfig::GetLastError(), "Configuration file name is incorrect 'cfg/'.") << name;
    }
    wxSetWorkingDirectory(oldCwd);
}

TEST_F(ConfigTest, RequiredGroupsAreCheckedIgnoringCaseButStoredAsWritten)
{
    const std::string ini = "[Vendor]\nvendor_name=Acme\n[assets]\na=1\n";
    // "[Vendor]" satisfies the required "/vendor/". The store keeps the written case, so FindValue
    // with "/vendor/" gives null, while ReadString ignores case in group and key and also takes a
    // group name without slashes.
    EXPECT_TRUE(LoadIni(ini, Groups({"/vendor/", "/assets/"})));
    EXPECT_EQ(ApplicationConfig::FindValue("/vendor/", "vendor_name"), nullptr);
    EXPECT_EQ(ApplicationConfig::GetValue("/Vendor/", "vendor_name"), "Acme");
    EXPECT_EQ(ApplicationConfig::ReadString("vendor_name", "/vendor/"), "Acme");
    EXPECT_EQ(ApplicationConfig::ReadString("VENDOR_NAME", "vendor"), "Acme");

    // Every group is tested; the text names the last one missing.
    EXPECT_FALSE(LoadIni(ini, Groups({"/bootstrap/", "/assets/", "/packages/"})));
    EXPECT_EQ(ApplicationConfig::GetLastError(),
              "Could not find group '/packages/' in the configuration.");
}

TEST_F(ConfigTest, LoggingIsBackOnAfterEveryLoad)
{
    // The loads below leave by different ways: no file, a required group missing, and success.
    // Each must restore the logging state, which is why it is checked after every one.
    ASSERT_TRUE(wxLog::IsEnabled());
    EXPECT_FALSE(ApplicationConfig::SetAndCheckConfigFile("cfg/none.ini", wxArrayString()));
    EXPECT_TRUE(wxLog::IsEnabled());
    EXPECT_FALSE(LoadIni("[a]\nb=c\n", Groups({"/vendor/"})));
    EXPECT_TRUE(wxLog::IsEnabled());
    EXPECT_TRUE(LoadIni("[a]\nb=c\n", Groups({"/a/"})));
    EXPECT_TRUE(wxLog::IsEnabled());

    // A caller that had logging off keeps it off.
    wxLog::EnableLogging(false);
    EXPECT_FALSE(ApplicationConfig::SetAndCheckConfigFile("cfg/none.ini", wxArrayString()));
    EXPECT_FALSE(wxLog::IsEnabled());
    // The switch outlives the test, so it is turned on again for those that run later in this
    // process.
    wxLog::EnableLogging(true);
}

TEST_F(ConfigTest, NothingIsLoggedWhileTheFileIsRead)
{
    // The first two lines of the text are malformed and the third is a good entry, which must
    // still be read into the vendor group.
    tessel_test::ScopedLogCapture capture;
    // The toolkit warns about these lines; the warnings must stay quiet.
    EXPECT_TRUE(LoadIni("[vendor] junk\nnot an entry line\nvendor_name=V\n",
                        Groups({"/vendor/"})));
    EXPECT_EQ(ApplicationConfig::GetValue("/vendor/", "vendor_name"), "V");
    EXPECT_TRUE(capture.Log().Texts().empty());
    // Shows that the capture works and that logging is on again; without this the empty list above
    // could also come from a capture that receives nothing. Comparing the whole list also catches
    // warnings that arrive late.
    wxLogWarning("after the load");
    EXPECT_EQ(capture.Log().Texts(), std::vector<std::string>{"after the load"});
}

TEST_F(ConfigTest, GroupStoreLayout)
{
    // Entries before the first header belong to the group "/", and a header with slashes makes
    // nested groups, each stored under its full path.
    ASSERT_TRUE(LoadIni("top=1\n"
                        "[outer/inner]\nk=deep\n"
                        "[assets/banner/font]\nfont_size=12\n"
                        "[dup]\nkey=first\n",
                        wxArrayString()));
    EXPECT_EQ(ApplicationConfig::GetValue("/", "top"), "1");
    EXPECT_EQ(ApplicationConfig::GetValue("/outer/inner/", "k"), "deep");
    // A group with only subgroups has no values of its own.
    EXPECT_EQ(ApplicationConfig::FindValue("/outer/", "k"), nullptr);
    // The closing slash is part of the stored group name, so the same path without it finds
    // nothing.
    EXPECT_EQ(ApplicationConfig::FindValue("/outer/inner", "k"), nullptr);
    EXPECT_EQ(ApplicationConfig::GetValue("/assets/banner/font/", "font_size"), "12");
    // Entry names in the store are case-sensitive: "Key" does not match "key", and the given
    // default comes back.
    EXPECT_EQ(ApplicationConfig::GetValue("/dup/", "Key", "none"), "none");
}

TEST_F(ConfigTest, NewLoadReplacesTheStore)
{
    ASSERT_TRUE(LoadIni("[a]\nx=1\n"));
    ASSERT_TRUE(LoadIni("[b]\ny=2\n"));
    // The second load does not merge with the first: group "/a/" is gone, not just hidden behind
    // "/b/".
    EXPECT_EQ(ApplicationConfig::FindValue("/a/", "x"), nullptr);
    EXPECT_EQ(ApplicationConfig::GetValue("/b/", "y"), "2");

    // A failed load keeps the values of the last good one, but no file for raw reads.
    EXPECT_FALSE(ApplicationConfig::SetAndCheckConfigFile("cfg/none.ini", wxArrayString()));
    EXPECT_EQ(ApplicationConfig::GetValue("/b/", "y"), "2");
    // GetValue answers from the store, which a failed load leaves alone, but ReadString goes to
    // the loaded file, and after the failure there is none.
    EXPECT_EQ(ApplicationConfig::ReadString("y", "/b/"), "");
}

struct ExpansionCase
{
    const char* value;
    const char* expected; // "~" stands for the home folder
};

// Takes the folders and environment of ConfigTest and adds one table row per run, so each row
// starts from its own set-up.
class ExpansionTest : public ConfigTest, public ::testing::WithParamInterface<ExpansionCase>
{
};

TEST_P(ExpansionTest, ValueIsExpanded)
{
    Env().Set("TESSEL_X", "ex");
    Env().Set("TESSEL_EMPTY", "");
    ApplicationConfig::Destroy(); // variables are taken when the object is made
    // The value goes through a real file, so the table covers parsing and expansion together, as a
    // user's configuration would.
    ASSERT_TRUE(LoadIni(std::string("[g]\nv=") + GetParam().value + "\n"));
    wxString expected = wxString::FromUTF8(GetParam().expected);
    // The home folder is known only at run time, so the table writes "~" for it. Every "~" is
    // replaced, so no row can expect a literal one.
    expected.Replace("~", wxString::FromUTF8(Env().Home()));
    EXPECT_EQ(ApplicationConfig::GetValue("/g/", "v"), expected);
}

// A name runs as far as it can: "$HOMEX" is a different, unset variable and not HOME followed by
// X. Unset names, empty braces and an unclosed brace stay as written, and a backslash keeps the
// dollar sign literal and is itself dropped.
INSTANTIATE_TEST_SUITE_P(
    Table, ExpansionTest,
    ::testing::Values(ExpansionCase{"${HOME}/Library", "~/Library"},
                      ExpansionCase{"$HOME/a:$(HOME)b", "~/a:~b"},
                      ExpansionCase{"$HOMEX/y", "$HOMEX/y"},
                      ExpansionCase{"\\$HOME/z", "$HOME/z"},
                      ExpansionCase{"a/${TESSEL_X}/${TESSEL_X}", "a/ex/ex"},
                      ExpansionCase{"${NOPE}/x", "${NOPE}/x"},
                      ExpansionCase{"a${b", "a${b"},
                      ExpansionCase{"x${}y", "x${}y"},
                      // The toolkit expands a variable that is set but empty to nothing.
                      ExpansionCase{"${TESSEL_EMPTY}z", "z"},
                      ExpansionCase{"plain", "plain"},
                      ExpansionCase{"", ""}));

// $HOME is the home folder whatever the locale: under the C locale the toolkit cannot
// convert a name that is not ASCII and falls back to the password entry.
TEST_F(ConfigTest, HomeFromTheEnvironmentInAnyLocale)
{
    // The result of setlocale may be overwritten by the next call, so the name is copied into a
    // string before the loop changes the locale.
    const std::string locale = std::setlocale(LC_ALL, nullptr);
    // The second name is UTF-8 with letters outside ASCII, so each of the two names is tried under
    // a locale that cannot convert such bytes and one that can.
    for (const char* name : {"plain", "h\xc3\xb6me \xe2\x82\xac"})
        for (const char* ctype : {"C", "C.UTF-8"})
        {
            SCOPED_TRACE(std::string(name) + " " + ctype);
            const std::string home = Env().Root() + "/" + name;
            Env().Set("HOME", home);
            // setlocale returns null when the system lacks the locale; the test then stops instead
            // of running the checks under the wrong one.
            ASSERT_NE(std::setlocale(LC_ALL, ctype), nullptr);
            ApplicationConfig::Destroy(); // variables are taken when the object is made
            ASSERT_TRUE(LoadIni("[vendor]\nvendor_data_home=Velmo/Logs\n[g]\nv=${HOME}/x\n"));
            // FromUTF8 does not depend on the locale, so the expected path is right even while the
            // C locale is active.
            const wxString expected = wxString::FromUTF8(home);
            EXPECT_EQ(platform::GetHomeDir(), expected);
            EXPECT_EQ(ApplicationConfig::GetValue("/g/", "v"), expected + "/x");
            // The configured "Velmo/Logs" is relative and is placed below the home folder, so this
            // result too depends on the home being read correctly.
            EXPECT_EQ(ApplicationConfig::InitVendorDataHome(), expected + "/Velmo/Logs");
            // Put back only after the checks, which must run under the changed locale, and before
            // the next round begins.
            std::setlocale(LC_ALL, locale.c_str());
        }
}

TEST_F(ConfigTest, HomeExpandsEvenWhenMissingFromEnvironment)
{
    // With the variable gone, the home has to come from another source, and the expansion must
    // agree with what the toolkit reports.
    Env().Unset("HOME");
    ApplicationConfig::Destroy();
    ASSERT_TRUE(LoadIni("[g]\nv=${HOME}/x\n"));
    EXPECT_EQ(ApplicationConfig::GetValue("/g/", "v"), wxGetHomeDir() + "/x");
    // With an empty home both sides of the check above could be "/x" and it would pass without
    // proving anything.
    EXPECT_FALSE(wxGetHomeDir().empty());
}

TEST_F(ConfigTest, GetAfterDestroyIsAFreshObject)
{
    ASSERT_TRUE(LoadIni("[g]\nv=1\n"));
    ApplicationConfig::SetVersion(1, 2, 3);
    // Holding the old object keeps its memory in use, so the new one cannot get the same address
    // and the comparison of pointers is reliable.
    wxSharedPtr<ApplicationConfig> held = ApplicationConfig::Get();
    ApplicationConfig::Destroy();
    EXPECT_NE(ApplicationConfig::Get().get(), held.get());
    // Version and store belong to the object, so both are empty again once a new one has been
    // made.
    EXPECT_EQ(ApplicationConfig::GetVersion(), "");
    EXPECT_EQ(ApplicationConfig::FindValue("/g/", "v"), nullptr);
}

TEST_F(ConfigTest, GetDestroyAndAssetPathsFromWorkerThreads)
{
    ASSERT_TRUE(LoadIni("[assets]\nassets_dir=img\nlogo=logo.png\n"));
    const wxString expected = wxString::FromUTF8(Resources()) + "/img/logo.png";
    std::atomic<bool> wrong(false);
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t)
    {
        // The thread number is copied because the loop variable changes while the threads run. The
        // other two are references, which stay valid since all threads are joined before the
        // function ends.
        threads.emplace_back([t, &wrong, &expected] {
            for (int i = 0; i < 3000; ++i)
            {
                // Only thread 0 destroys, at rounds 0, 100 and so on up to 2900, 30 times in all.
                // Nobody loads the file again, so once the first object is gone the usual answer
                // is an empty path.
                if (t == 0 && i % 100 == 0)
                    ApplicationConfig::Destroy();
                // This reference keeps the object alive until the end of the round, so after a
                // Destroy elsewhere the last release can fall to this thread.
                wxSharedPtr<ApplicationConfig> self = ApplicationConfig::Get();
                const wxString path = ApplicationConfig::GetAssetPath("/assets/", "logo");
                // A fresh object has no file loaded and answers empty.
                if (!path.empty() && path != expected)
                    wrong = true;
            }
        });
    }
    // Joining first makes sure that every write to the flag is done before it is read.
    for (std::thread& t : threads)
        t.join();
    EXPECT_FALSE(wrong);
}

// Run in a process of its own (see CMakeLists.txt): a test executable sits in no
// bundle until a test pins one.
class NoBundle : public tessel_test::TesselTest
{
};

TEST_F(NoBundle, ConfigurationIsMissingAndGivesNoAssetPaths)
{
    // A pinned bundle would let relative names resolve and change the results below, so the test
    // runs only where there is none.
    if (!platform::GetMainBundleRoot().empty())
        GTEST_SKIP() << "a bundle is pinned in this process";
    EXPECT_FALSE(ApplicationConfig::SetAndCheckConfigFile("cfg/bootstrap.ini", wxArrayString()));
    EXPECT_EQ(ApplicationConfig::GetLastError(), "Configuration file cannot be found in 'cfg/bootstrap.ini'.");

    const std::string ini = Env().Root() + "/given.ini";
    // Null leaves the assets_dir line out and "" writes it without a value, and the two differ: no
    // path at all against the bare "logo.png". "img" needs a bundle to resolve and gives an empty
    // path, while "/abs/" needs none and is joined without a second slash.
    const struct
    {
        const char* assetsDir; // null: none
        const char* path;
    } cases[] = {
        {nullptr, ""},
        {"img", ""},
        {"/abs/", "/abs/logo.png"},
        {"", "logo.png"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.assetsDir ? c.assetsDir : "none");
        ASSERT_TRUE(WriteFile(ini, std::string("[assets]\nlogo=logo.png\n") +
                                       (c.assetsDir ? std::string("assets_dir=") + c.assetsDir + "\n" : "")));
        // The file is given by its absolute path, the form that still loads when there is no
        // bundle to look in.
        ASSERT_TRUE(ApplicationConfig::SetAndCheckConfigFile(wxString::FromUTF8(ini), wxArrayString()));
        EXPECT_EQ(ApplicationConfig::GetAssetPath("/assets/", "logo"), wxString(c.path));
        // Each case starts with a new object, so no value from the case before can answer for it.
        ApplicationConfig::Destroy();
    }
}

} // namespace
