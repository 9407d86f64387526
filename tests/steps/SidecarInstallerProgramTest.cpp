// The installer-program form: a downloaded program is run only when its signature
// holds; the main thread starts it from an argument vector while the worker waits.
#include "config/ApplicationConfig.h"
#include "steps/BootstrapStepInstallSC.h"
#include "steps/InstallSCThread.h"
#include "StepsFixture.h"
#include "TestEnvironment.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <sys/stat.h>

namespace fs = std::filesystem;
using steps_test::Report;

namespace {

// What the worker reports: -1 while it waits, then 1 (ran) or 0. Shared, because the
// step deletes the thread object as soon as the worker's last report arrives.
using SharedResult = std::shared_ptr<std::atomic<int>>;

// A thread that only runs the installer program it is given, as the install phase.
class InstallerOnlyThread : public InstallSCThread
{
public:
    InstallerOnlyThread(BootstrapStepInstallSC* owner, const std::string& program, SharedResult result)
        : InstallSCThread(owner), m_program(wxString::FromUTF8(program)), m_result(std::move(result))
    {
    }

protected:
    // Takes the place of the base thread's work, so nothing is downloaded: it points the download
    // target at the given program, reports the start of the install phase, and runs the program
    // through DoRunInstaller. The outcome goes out twice, as the shared number for the test and as
    // the phase report for the step.
    ExitCode Entry() override
    {
        SetDownloadTarget(wxFileName(m_program));
        PostResponse(SC_PHASE_INSTALL_STARTED, true);
        const bool ran = DoRunInstaller();
        *m_result = ran ? 1 : 0;
        PostResponse(SC_PHASE_INSTALLED, ran);
        return 0;
    }

private:
    wxString m_program;
    SharedResult m_result;
};

class InstallerStep : public BootstrapStepInstallSC
{
public:
    // Starts the worker on the given program and hands back the number it will set. The caller's
    // copy keeps the number alive after the thread object is gone, so a test can poll it at any
    // time.
    SharedResult Start(BootstrapContext* context, const std::string& program)
    {
        SharedResult result = std::make_shared<std::atomic<int>>(-1);
        InstallerOnlyThread* thread = new InstallerOnlyThread(this, program, result);
        AttachThread(context, thread);
        const wxFileName folder(wxString::FromUTF8(fs::path(program).parent_path().string()), wxString());
        // The URL is only there to fill the argument; the Entry above never reads it.
        EXPECT_TRUE(thread->StartInstallSidecar(folder, "http://127.0.0.1/unused.exe", wxFileName()));
        return result;
    }
};

class SidecarInstallerProgramTest : public steps_test::StepsTest
{
protected:
    void SetUp() override
    {
        StepsTest::SetUp();
        StepAlone();
    }

    // A program that notes its arguments, one a line, and then exits with the code.
    std::string WriteProgram(const std::string& name, int exitCode, double seconds = 0)
    {
        // The script sleeps first, then writes its notes, then exits. The .args file therefore
        // proves that the program ran past its sleep, and while it is absent the program has not
        // got that far. Arguments are joined with line feeds and no final one, so three arguments
        // give two line feeds.
        const std::string path = Env().Root() + "/programs/" + name;
        const std::string notes = path + ".args";
        tessel_test::WriteFile(path, "#!/usr/bin/env python3\nimport sys, time\ntime.sleep(" +
                                         std::to_string(seconds) + ")\nopen('" + notes +
                                         "', 'w').write('\\n'.join(sys.argv[1:]))\nsys.exit(" +
                                         std::to_string(exitCode) + ")\n");
        ::chmod(path.c_str(), 0755);
        return path;
    }
};

TEST_F(SidecarInstallerProgramTest, ExitStatusDecides)
{
    ASSERT_TRUE(LoadIni("[packages/velmo_sc]\nsc_package_install_args=--quiet \"two words\" last\n"));
    struct Case
    {
        const char* label;
        int exitCode;
        bool exists;
        int expectedStatus;
    };
    const Case cases[] = {
        {"exit 0", 0, true, STATUS_OK},
        {"exit 3", 3, true, STATUS_ERROR},
        {"no such program", 0, false, STATUS_ERROR},
    };
    // The third case writes setup0.exe again but starts setup0.exe.missing. Its notes would be
    // setup0.exe.missing.args, so the notes left by the first case cannot disturb the check.
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.label);
        std::string program = WriteProgram(std::string("setup") + std::to_string(c.exitCode) + ".exe", c.exitCode);
        if (!c.exists)
            program += ".missing";
        tessel_test::ModalDialogAnswerer answerer(wxID_OK);
        tessel_test::ScopedLogCapture log;
        // Reports pile up over the cases in one fixture, so each case waits for the count to grow
        // past what it found.
        const size_t before = Reports().size();
        InstallerStep step;
        const SharedResult result = step.Start(Context(), program);
        ASSERT_TRUE(tessel_test::RunEventLoopUntil([&] { return *result >= 0; }, 20000));
        // The number is set on the worker, while the report has to travel through the main
        // thread's event loop, so it may come later and needs a wait of its own.
        ASSERT_TRUE(tessel_test::RunEventLoopUntil([&] { return Reports().size() > before; }, 5000));
        const Report report = Reports().back();
        EXPECT_EQ(report.status, c.expectedStatus);
        // A failed install shows one dialog, which the answerer closes; a successful one shows
        // none.
        EXPECT_EQ(answerer.Records().size(), c.expectedStatus == STATUS_OK ? 0u : 1u);
        if (c.exists)
        {
            EXPECT_TRUE(tessel_test::Logged(log.Log(), "Process started succesfully [id="));
            // The configured value holds a quoted pair of words: it arrives as one argument
            // without its quotes, three arguments in all.
            EXPECT_EQ(tessel_test::ReadFile(program + ".args"), "--quiet\ntwo words\nlast")
                << "the arguments are split without a shell";
        }
        else
        {
            EXPECT_FALSE(fs::exists(program + ".args"));
        }
    }
}

TEST_F(SidecarInstallerProgramTest, StepGoingAwayLeavesTheProgramRunning)
{
    // One second of sleep gives the test time to see the start in the log and destroy the step
    // before the notes are written.
    const std::string program = WriteProgram("slow.exe", 0, 1.0);
    tessel_test::ScopedLogCapture log;
    {
        InstallerStep step;
        const SharedResult result = step.Start(Context(), program);
        ASSERT_TRUE(tessel_test::RunEventLoopUntil([&] { return tessel_test::Logged(log.Log(), "Process started succesfully"); },
                                                   10000));
        EXPECT_EQ(*result, -1) << "the worker waits for the program";
    }
    // The detached watcher outlives the step and is cleaned up when the program ends.
    EXPECT_FALSE(fs::exists(program + ".args"));
    // The step was destroyed at the end of the block above, so notes that appear now come from a
    // program that was left to run on.
    EXPECT_TRUE(tessel_test::RunEventLoopUntil([&] { return fs::exists(program + ".args"); }, 10000));
    tessel_test::PumpEvents(200);
}

TEST_F(SidecarInstallerProgramTest, WaitHasAnEnd)
{
    // The program sleeps for three seconds, which has to be longer than the limit set on the next
    // line, or the worker would see a normal end and report success.
    const std::string program = WriteProgram("stuck.exe", 0, 3.0);
    InstallSCThread::SetInstallerTimeoutForTesting(300);
    tessel_test::ModalDialogAnswerer answerer(wxID_OK);
    tessel_test::ScopedLogCapture log;
    {
        InstallerStep step;
        const SharedResult result = step.Start(Context(), program);
        ASSERT_TRUE(tessel_test::RunEventLoopUntil([&] { return *result >= 0; }, 10000));
        EXPECT_EQ(*result, 0);
        ASSERT_TRUE(tessel_test::RunEventLoopUntil([&] { return !Reports().empty(); }, 5000));
        EXPECT_EQ(Reports().back().status, STATUS_ERROR);
        EXPECT_TRUE(tessel_test::Logged(log.Log(), "Sidecar installer program did not end in time"));
    }
    // The limit is static and would otherwise carry over into later tests of the same process.
    InstallSCThread::SetInstallerTimeoutForTesting(0);
    // Giving up the wait does not end the program: it still finishes its sleep and writes its
    // notes.
    EXPECT_TRUE(tessel_test::RunEventLoopUntil([&] { return fs::exists(program + ".args"); }, 10000));
    tessel_test::PumpEvents(200);
}

// Through the whole step: the metadata URL names a program, which is downloaded but
// not run, since nothing vouches for it.
class DownloadedProgramTest : public steps_test::StepsTest
{
protected:
    void SetUp() override
    {
        StepsTest::SetUp();
        StepAlone();
    }
};

TEST_F(DownloadedProgramTest, UnsignedProgramIsNeverRun)
{
    // The served script does nothing but create this file, so its absence shows that the script
    // was not run.
    const std::string marker = Env().Root() + "/ran";
    const std::string folder = Server().DocRoot() + "/program";
    tessel_test::WriteFile(folder + "/setup.exe", "#!/bin/sh\ntouch " + marker + "\n");
    ASSERT_TRUE(LoadIni("[packages/velmo_sc]\nsc_package_install_local_path=Velmo/Sidecar\nsc_package_remote_url=" +
                        Server().Url("/static/program/setup.exe") + "\n"));
    tessel_test::ModalDialogAnswerer answerer(wxID_OK);
    tessel_test::ScopedLogCapture log;
    BootstrapStepInstallSC step;
    const Report report = Execute(step);
    EXPECT_EQ(report.status, STATUS_ERROR);
    EXPECT_TRUE(tessel_test::Logged(log.Log(), "Sidecar installer program is not run, its signature is not valid"));
    EXPECT_FALSE(tessel_test::Logged(log.Log(), "Process started"));
    EXPECT_FALSE(fs::exists(marker));
    const wxFileName downloads = Context()->GetTempFolder("tessel_installer_tmp_dwn_pkg", false);
    // The refused program must not stay behind in the download folder either.
    EXPECT_FALSE(fs::exists(std::string(downloads.GetPath().utf8_str()) + "/setup.exe"));
}

} // namespace
