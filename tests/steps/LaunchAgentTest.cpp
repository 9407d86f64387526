// The platform's detached start and launch-agent loader, on their own.
#include "LaunchRecorder.h"
#include "TestEnvironment.h"
#include "WxTestSupport.h"

#include <gtest/gtest.h>

#include "platform/DetachedProcess.h"
#include "platform/LaunchAgent.h"

#include <filesystem>
#include <csignal>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace steps_test {
namespace {

// No loopback server, nor any other child: a detached start must leave none behind.
class Platform : public tessel_test::TesselTest
{
protected:
    void SetUp() override
    {
        TesselTest::SetUp();
        // The recorder's folder lies under the environment's root, so the base set-up has to come
        // first; the tear-down goes the other way round.
        m_recorder.reset(new LaunchRecorder(Env().Root() + "/launched"));
    }
    void TearDown() override
    {
        m_recorder.reset();
        TesselTest::TearDown();
    }

    // Writes body as an executable shell script. The path is fixed, so a second call in one test
    // replaces the first script.
    std::string Script(const std::string& body)
    {
        const std::string path = Env().Root() + "/probe";
        EXPECT_TRUE(tessel_test::WriteFile(path, "#!/bin/sh\n" + body));
        chmod(path.c_str(), 0755);
        return path;
    }

    // Puts dict between the plist's opening and closing tags as it stands, so the caller must
    // escape XML characters, as with "a &amp;amp; b". Each call overwrites the same file.
    std::string Plist(const std::string& dict)
    {
        const std::string path = Env().Root() + "/agent.plist";
        EXPECT_TRUE(tessel_test::WriteFile(path, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n" +
                                                     dict + "</dict>\n</plist>\n"));
        return path;
    }

    // The space in the folder name makes every use of the path depend on correct quoting.
    std::string InstallFolder() { return Env().DataHome() + "/Velmo/Tessel Tool"; }
    std::string ToolExecutable() { return InstallFolder() + "/Tool.app/Contents/MacOS/tool"; }

    // A pointer, because the recorder can only be built once SetUp has an environment to put it
    // in.
    std::unique_ptr<LaunchRecorder> m_recorder;
};

TEST_F(Platform, DetachedProgramRunsInItsOwnSessionWithNothingInherited)
{
    // A descriptor of ours without close-on-exec, which the program must not get.
    const int fd = open((Env().Root() + "/ours").c_str(), O_CREAT | O_WRONLY, 0600);
    // Below 3 the number would be that of a standard stream, which the program has anyway, and the
    // inheritance check would mean nothing.
    ASSERT_GE(fd, 3);
    const std::string out = Env().Root() + "/report";
    // SIGPIPE ignored here (as network code does) must not be ignored there.
    struct sigaction ignore = {}, previous = {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ignore, &previous);
    // The probe reports on its own shell through $$, as cut, readlink and grep run as processes of
    // their own. Field 6 of the stat line is the session id; cutting at spaces works because the
    // script's name has none. The "inherited" line appears only if our descriptor is open there.
    // The report is written aside and renamed, so that the wait below never meets half of it.
    const std::string probe = Script("{ cut -d' ' -f6 /proc/$$/stat; readlink /proc/$$/fd/0; "
                                     "grep '^SigIgn' /proc/$$/status; "
                                     "[ -e /proc/$$/fd/" + std::to_string(fd) + " ] && echo inherited; "
                                     "printf '[%s]' \"$@\"; } > '" + out + ".tmp' && mv '" + out + ".tmp' '" + out + "'\n");
    wxString error;
    // An argument with a space, an empty one and one with shell syntax: each must arrive as a
    // single argument, unchanged.
    ASSERT_TRUE(platform::StartDetached({wxString(probe), "one arg", "", "$(x) \"y\""}, &error)) << error;
    sigaction(SIGPIPE, &previous, nullptr);
    // The start returns without waiting for the program, so the report's appearance is the sign
    // that it has run.
    ASSERT_TRUE(tessel_test::RunEventLoopUntil([&] { return fs::exists(out); }));
    close(fd);
    const std::string report = tessel_test::ReadFile(out);
    const size_t lineEnd = report.find('\n');
    ASSERT_NE(lineEnd, std::string::npos) << report;
    EXPECT_NE(std::stol(report.substr(0, lineEnd)), static_cast<long>(getsid(0)));
    // The exact text also rules out an "inherited" line between the mask and the arguments. In the
    // mask signal n is bit n - 1, so an ignored SIGPIPE, number 13, would show as
    // 0000000000001000.
    EXPECT_EQ(report.substr(lineEnd + 1), "/dev/null\nSigIgn:\t0000000000000000\n[one arg][][$(x) \"y\"]");
    // Not our child: there is nothing to wait for.
    EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
}

TEST_F(Platform, DetachedStartFailuresAreReported)
{
    wxString error;
    // A relative path and an empty vector are refused as well as programs that the system cannot
    // run.
    EXPECT_FALSE(platform::StartDetached({"relative/tool"}, &error));
    EXPECT_FALSE(platform::StartDetached({}, &error));
    EXPECT_FALSE(platform::StartDetached({wxString(Env().Root() + "/missing")}, &error));
    // The system's text for the cause has to reach the caller, not just the failure.
    EXPECT_NE(error.Find("No such file"), wxNOT_FOUND) << error;
    // Without an execute bit the system refuses the file even for root, so the result does not
    // depend on who runs the test.
    const std::string notExecutable = Env().Root() + "/plain";
    ASSERT_TRUE(tessel_test::WriteFile(notExecutable, "data"));
    EXPECT_FALSE(platform::StartDetached({wxString(notExecutable)}, &error));
    EXPECT_NE(error.Find("Permission denied"), wxNOT_FOUND) << error;
}

TEST_F(Platform, ExecValueRunsExactlyTheGivenVector)
{
    // Each vector is encoded and then read back by ParseDesktopExec. The last one gathers the
    // characters that need care at either level: quotes, dollar and backquote, percent, backslash,
    // line breaks and tabs.
    const std::vector<std::vector<std::string>> vectors = {
        {"/opt/tool/bin/run"},
        {"/opt/My Tool/run", "--flag", ""},
        {"/a/x'$(id)'\"`id`\"", "100%", "back\\slash", "new\nline", "tab\there", "<&>|;*?#~()"},
    };
    for (const auto& argv : vectors)
    {
        std::vector<wxString> wide(argv.begin(), argv.end());
        wxString value;
        ASSERT_TRUE(platform::DesktopExecValue(wide, value));
        // A key of a desktop entry ends with its line, so a line break in an argument must be
        // written as an escape.
        EXPECT_EQ(value.Find('\n'), wxNOT_FOUND) << value;
        std::vector<std::string> parsed;
        ASSERT_TRUE(ParseDesktopExec(value.ToStdString(), parsed)) << value;
        EXPECT_EQ(parsed, argv) << value;
    }
    wxString value;
    // A control character such as the bell makes the call fail instead of giving a value.
    EXPECT_FALSE(platform::DesktopExecValue({"/bin/x", wxString("bell\a")}, value));
}

TEST_F(Platform, LoaderWritesTheLoginEntryAndStartsAtLoad)
{
    m_recorder->MakeAppBundle(InstallFolder(), "Tool.app", "tool");
    // Both rounds write the entry, but only the first may start the program; the launches are
    // counted once, after the loop.
    for (bool runAtLoad : {true, false})
    {
        SCOPED_TRACE(runAtLoad);
        // With the folder gone, each load has to make it again, which is why each round expects
        // one created folder.
        fs::remove_all(Env().ConfigHome() + "/autostart");
        const std::string plist = Plist("<key>Label</key><string>velmomobile.tool</string>\n"
                                        "<key>ProgramArguments</key><array><string>" + ToolExecutable() +
                                        "</string><string>a &amp; b</string></array>\n"
                                        "<key>RunAtLoad</key>" + (runAtLoad ? "<true/>" : "<false/>") + "\n");
        const platform::LaunchAgentLoad load = platform::LoadLaunchAgent(plist);
        EXPECT_TRUE(load.ok) << load.error;
        // The entry takes its file name from the Label.
        EXPECT_EQ(load.autostartEntry.ToStdString(), Env().ConfigHome() + "/autostart/velmomobile.tool.desktop");
        EXPECT_EQ(load.createdFolders.size(), 1u);
        const std::string entry = tessel_test::ReadFile(load.autostartEntry.ToStdString());
        EXPECT_NE(entry.find("[Desktop Entry]\nType=Application\nName=velmomobile.tool\nExec="), std::string::npos);
        // The XML entity is decoded before the argument is quoted, so the entry holds a plain
        // ampersand.
        EXPECT_NE(entry.find("Exec=\"" + ToolExecutable() + "\" \"a & b\"\n"), std::string::npos) << entry;
    }
    const std::vector<Launch> launches = m_recorder->WaitForLaunches(1);
    // The wait above ends at the first launch; this extra time lets a wrong second one, from the
    // round without RunAtLoad, show itself.
    tessel_test::PumpEvents(200);
    ASSERT_EQ(m_recorder->Launches().size(), 1u);
    EXPECT_EQ(m_recorder->Launches()[0].args, "[a & b]");
}

TEST_F(Platform, LoaderRefusesUnusableLists)
{
    // The program exists and can run, so a refusal comes from the list and not from a missing
    // file.
    m_recorder->MakeAppBundle(InstallFolder(), "Tool.app", "tool");
    const std::string args = "<key>ProgramArguments</key><array><string>" + ToolExecutable() + "</string></array>\n";
    struct Case
    {
        const char* name;
        std::string dict;
        // True only for the last case: its list is well formed, so the login entry is written, and
        // the load fails afterwards at starting the program.
        bool entryWritten;
    } cases[] = {
        {"no label", args, false},
        {"label with a folder", "<key>Label</key><string>../evil</string>\n" + args, false},
        {"no arguments", "<key>Label</key><string>a</string>\n", false},
        {"relative program", "<key>Label</key><string>a</string>\n<key>ProgramArguments</key><array><string>tool</string></array>\n", false},
        {"program missing", "<key>Label</key><string>a</string>\n<key>RunAtLoad</key><true/>\n"
                            "<key>ProgramArguments</key><array><string>/nonexistent/tool</string></array>\n", true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        fs::remove_all(Env().ConfigHome() + "/autostart");
        const platform::LaunchAgentLoad load = platform::LoadLaunchAgent(Plist(c.dict));
        EXPECT_FALSE(load.ok);
        EXPECT_FALSE(load.error.empty());
        EXPECT_EQ(!load.autostartEntry.empty(), c.entryWritten);
        EXPECT_FALSE(fs::exists(Env().Root() + "/evil.desktop"));
    }
    // The list file itself does not exist.
    EXPECT_FALSE(platform::LoadLaunchAgent(Env().Root() + "/none.plist").ok);
}

} // namespace
} // namespace steps_test
