// The user-agent provider: language, user-agent text and the Java probe; and the
// bounded program runner the probe uses.
#include "AnalyticsTestSupport.h"

#include "analytics/CApplicationAgentOsx.h"
#include "platform/OsIdentity.h"
#include "platform/ProgramRunner.h"

#include <gtest/gtest.h>

#include <wx/utils.h>

#include <chrono>
#include <cstdio>
#include <filesystem>

using namespace analytics;

namespace {

// Checks what CApplicationAgentOsx reports about language, system and Java, and how
// RunProgramWithin limits its wait. The tests steer the provider from outside, through LANG,
// JAVA_HOME, a replaced OsIdentity and small programs written into BinDir. These conditions have
// to be in place before the provider is asked, since it keeps its language and Java answers. For
// that reason each case makes a new provider.
class UserAgentTest : public AnalyticsTest
{
};

} // namespace

// The encoding suffix is dropped and the underscore becomes a hyphen, so de_DE.UTF-8 gives de-DE.
TEST_F(UserAgentTest, LanguageFromTheSystemWithHyphens)
{
    const struct
    {
        const char* lang;
        const char* language;
    } cases[] = {
        {"de_DE.UTF-8", "de-DE"},
        {"fr_CA.UTF-8", "fr-CA"},
        {"eo.UTF-8", "eo"},         // a canonical name without a region stays as it is
        {"xx_YY.UTF-8", "en-GB"},   // unknown to the toolkit: its English entry
    };
    for (const auto& c : cases)
    {
        Env().Set("LANG", c.lang);
        CApplicationAgentOsx agent("tessel_installer", "0.6.5");
        EXPECT_EQ(agent.GetLanguage(), c.language) << c.lang;
        // Worked out once per provider.
        Env().Set("LANG", "de_DE.UTF-8");
        // In the first row LANG has not changed, so the other rows are the ones that can tell a
        // kept answer from a fresh one.
        EXPECT_EQ(agent.GetLanguage(), c.language) << c.lang;
    }
}

TEST_F(UserAgentTest, UserAgentNamesTheRealSystem)
{
    for (const bool wide : {true, false})
    {
        platform::OsIdentity identity = platform::MakeHostIdentity("Linux 6.1.0-test x86_64", 6, 1, 0);
        // Overriding the width lets both the 64 and 32 bit texts be checked on any host.
        identity.is64Bit = wide;
        platform::SetOsIdentity(identity);
        // An unknown locale gives en-GB, which fixes the language part of the expected text.
        Env().Set("LANG", "xx_YY.UTF-8");
        CApplicationAgentOsx agent("tessel_installer", "0.6.5");
        EXPECT_EQ(agent.GetOsDescription(), "Linux 6.1.0-test x86_64");
        // Major and minor number only; the third number, 0, is not part of it.
        EXPECT_EQ(agent.GetOsVersion(), "6.1");
        EXPECT_EQ(agent.GetUserAgent(), wxString::Format("GoogleAnalytics/1.0 (Linux 6.1.0-test x86_64; U; "
                                                         "6.1 %d bit; en-GB)",
                                                         wide ? 64 : 32));
    }
    CApplicationAgentOsx agent("tessel_installer", "0.6.5");
    EXPECT_EQ(agent.GetApplicationName(), "tessel_installer");
    EXPECT_EQ(agent.GetApplicationVersion(), "0.6.5");
    EXPECT_FALSE(agent.GetSystemEncoding().empty());
}

TEST_F(UserAgentTest, JavaProbeIsAnsweredOnceFromPathOrJavaHome)
{
    const std::string javaHome = Env().Root() + "/jdk";
    const struct
    {
        const char* name;
        int pathJava;     // exit code of java on PATH, -1: none
        int javaHomeJava; // exit code of JAVA_HOME/bin/java.exe, -1: JAVA_HOME unset
        bool available;
        size_t pathRuns;
    } cases[] = {
        {"no java at all", -1, -1, false, 0},
        {"java on PATH", 0, -1, true, 1},
        {"failing java, no JAVA_HOME", 1, -1, false, 1},
        {"failing java, working JAVA_HOME", 1, 0, true, 1},
        {"failing java, failing JAVA_HOME", 1, 3, false, 1},
        {"java on PATH wins over JAVA_HOME", 0, 0, true, 1},
    };
    int round = 0;
    for (const auto& c : cases)
    {
        const std::string count = Env().Root() + "/count" + std::to_string(round);
        // The number goes up after both names are made, so the two files of a round share it and
        // no count carries over from an earlier round.
        const std::string homeCount = Env().Root() + "/homecount" + std::to_string(round++);
        // Removes the program left by the round before; otherwise a row with -1 would still find
        // it.
        std::remove((BinDir() + "/java").c_str());
        if (c.pathJava >= 0)
            WriteCountingProgram(BinDir() + "/java", c.pathJava, count);
        if (c.javaHomeJava >= 0)
        {
            WriteCountingProgram(javaHome + "/bin/java.exe", c.javaHomeJava, homeCount);
            Env().Set("JAVA_HOME", javaHome); // without a trailing "/"
        }
        else
            Env().Unset("JAVA_HOME");

        CApplicationAgentOsx agent("tessel_installer", "0.6.5");
        EXPECT_EQ(agent.IsJavaEnabled(), c.available) << c.name;
        // Asked a second time so that the counts below show whether the probe ran again.
        EXPECT_EQ(agent.IsJavaEnabled(), c.available) << c.name;
        EXPECT_EQ(CountLines(count), c.pathRuns) << c.name;
        // JAVA_HOME is tried when java on PATH is absent or fails. With exit codes 1 and 0 it runs
        // once; with 0 and 0 the first success settles it, so it runs no time at all.
        const size_t homeRuns = c.javaHomeJava >= 0 && c.pathJava != 0 ? 1 : 0;
        EXPECT_EQ(CountLines(homeCount), homeRuns) << c.name;
    }
}

TEST_F(UserAgentTest, ProgramRunnerBoundsTheWait)
{
    const std::string count = Env().Root() + "/count";
    WriteCountingProgram(BinDir() + "/exits3", 3, count);
    // A bare name is looked up on PATH, a full path is used as it is, and the program's own exit
    // code comes back. A program that cannot be found and an empty command both give -1.
    EXPECT_EQ(platform::RunProgramWithin({"exits3"}, 5000), 3);
    EXPECT_EQ(platform::RunProgramWithin({BinDir() + "/exits3", "arg"}, 5000), 3);
    EXPECT_EQ(platform::RunProgramWithin({"no-such-program"}, 5000), -1);
    EXPECT_EQ(platform::RunProgramWithin({}, 5000), -1);
    EXPECT_EQ(CountLines(count), 2u);

    // With exec, sleep takes the place of the shell, so the process being waited for is the
    // sleeper itself and not a parent of it.
    ASSERT_TRUE(tessel_test::WriteFile(BinDir() + "/sleeps", "#!/bin/sh\nexec /bin/sleep 30\n"));
    std::filesystem::permissions(BinDir() + "/sleeps", std::filesystem::perms::owner_all);
    int calls = 0;
    const auto start = std::chrono::steady_clock::now();
    // The limit of 300 milliseconds runs out long before the 30 second sleep, which gives -1. The
    // callback is called during the wait.
    EXPECT_EQ(platform::RunProgramWithin({"sleeps"}, 300, [&] { ++calls; }), -1);
    // Five seconds leaves room for a slow machine and is still far below the full sleep.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_GT(calls, 0);
}
