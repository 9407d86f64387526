#pragma once

// The one fixture of the step tests: a private environment with the loopback server,
// an installer bundle of the test's own (pinned as the main bundle) and stand-in
// steps for the states a test does not run for real. Each group of tests arranges its
// run with one of the three set-ups below.
#include "engine/BootstrapContext.h"
#include "engine/BootstrapEvent.h"
#include "engine/StepReturnEvent.h"
#include "ConnectionTestSupport.h"
#include "LaunchRecorder.h"
#include "StandInSteps.h"
#include "TestEnvironment.h"
#include "WxTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

namespace steps_test {

// Configuration as groups of key=value lines; Set replaces, Remove drops a key.
class Ini
{
public:
    Ini();
    Ini& Set(const std::string& group, const std::string& key, const std::string& value);
    Ini& Remove(const std::string& group, const std::string& key);
    std::string Text() const;

private:
    std::map<std::string, std::map<std::string, std::string>> m_groups;
};

struct Outcome
{
    int runStatus = -1;
    bool error = false;
};

struct Report
{
    int from;
    int next;
    int status;
};

struct PackageFile
{
    std::string name;
    std::string content;
    int mode = 0644;
};

class StepsTest : public tessel_test::ConnectionTest
{
protected:
    void SetUp() override;
    void TearDown() override;

    // --- The three set-ups, one per group of tests (called from the test's SetUp).

    // The real requirements-check, finalisation and launch steps around stand-ins for
    // states 2 to 6 that report an error unless a test says otherwise; the install
    // record in a folder of its own. The test loads its configuration (LoadConfig).
    void RealStepsAroundStandIns();
    // A stand-in in state 1 seeds the properties and hands on to the state under test
    // (Seed); stand-ins in states 5 to 8 end the chain; every dialog is answered Close.
    void StandInsAroundStepUnderTest();
    // The step is executed by the test itself against an engine object whose reports
    // the test collects (the engine never sees them), in the themed configuration.
    void StepAlone();

    // --- Stand-ins.

    // What the stand-in under the id does; made on first use, changed as the test goes.
    tessel_test::StandIn& StandInFor(int id);
    // State 1 sets the properties and hands on to first; EndWith makes a state report
    // the status and end the chain.
    void Seed(int first, std::function<void(BootstrapContext*)> work);
    void EndWith(int state, int status);
    // "exec N" and "undo N" of the stand-ins, in order.
    std::vector<std::string> Journal() const { return tessel_test::StandInJournal({"exec", "undo"}); }

    // --- Configuration.

    // Configuration of the real steps around stand-ins.
    void LoadConfig(const Ini& ini);
    // Configuration of a step between stand-ins (verify_md5 and tl_use_test_build).
    void LoadConfig(bool verifyMd5, bool testBuild = false,
                    const std::string& installDestination = "Acme/Tessel Tool");
    // The themed configuration followed by the given groups, for a step alone.
    bool LoadIni(const std::string& groups);

    // --- Runs through the engine.

    // A fresh engine run from state 1 (or a saved resume point) to its outcome; the
    // engine stays alive for inspection until EndRun (which also runs its cleaner).
    void RunChain(int timeoutMs = 30000);
    // Starts the chain and runs the event loop until ready() holds; WaitForOutcome
    // then runs it to its end.
    void StartUntil(const std::function<bool()>& ready, int timeoutMs = 10000);
    void WaitForOutcome(int timeoutMs = 30000);
    void EndRun();
    // Saves a run state so that the next RunChain resumes at next with these
    // properties (a negative flag leaves IsApplicationInstalled unset, an empty path
    // ApplicationInstalledPath).
    void SaveResumePoint(int lastState, int next, int installedFlag, const std::string& path);

    BootstrapContext* Context() { return m_context.get(); }
    const Outcome& Result() const { return m_outcome; }

    // --- A step executed alone.

    // Executes the step and runs the event loop until it has reported once, then a
    // little longer so that a second report would show.
    Report Execute(BootstrapStateBase& step, int timeoutMs = 30000);
    const std::vector<Report>& Reports() const { return m_reports; }
    // Top-level windows still open.
    size_t OpenWindows() const;

    // --- Dialogs, served files, the installed application.

    tessel_test::ModalDialogAnswerer& Dialogs() { return *m_dialogs; }
    std::vector<std::string> DialogTexts() const;

    // Files served by the loopback server below /static/.
    std::string Serve(const std::string& path, const std::string& content);
    std::string StaticUrl(const std::string& path) const;
    // A tar.gz package of the files, served at path; returns its MD5.
    std::string ServePackage(const std::string& path, const std::vector<PackageFile>& files);
    // A manifest with one osx entry per (version, url, active).
    static std::string Manifest(const std::vector<std::tuple<long, std::string, bool>>& entries);

    // Notes the starts of the installed application.
    LaunchRecorder& Recorder() { return *m_recorder; }

    // Install.log after flushing the record.
    std::string InstallRecord();

    std::string Bundle() const { return m_bundle; }
    std::string Resources() const { return m_bundle + "/Contents/Resources"; }
    std::string InstallFolder() { return Env().DataHome() + "/Velmo/Tessel Tool"; }
    std::string InstallDir() { return Env().DataHome() + "/Acme/Tessel Tool"; }
    std::string TempRoot();
    std::string PackageFolder() { return TempRoot() + "/Velmo/tessel_installer/tessel_installer_tmp_dwn_pkg"; }
    std::string PreferencesFile();

    std::unique_ptr<BootstrapContext> m_context;
    int m_runStatus = -100;
    int m_outcomes = 0;
    bool m_errorFlag = false;

private:
    void NewEngine();
    bool LoadIniText(const std::string& text, const char* appName);
    void OnBootstrap(BootstrapEvent& event);
    void OnReport(StepReturnEvent& event);

    std::string m_bundle;
    std::unique_ptr<LaunchRecorder> m_recorder;
    std::string m_recordDir;
    std::string m_runStateApp;
    std::map<int, tessel_test::StandIn> m_actions;
    std::vector<std::unique_ptr<tessel_test::ScopedStandIn>> m_standIns;
    std::unique_ptr<tessel_test::ModalDialogAnswerer> m_dialogs;
    std::vector<Report> m_reports;
    Outcome m_outcome;
    bool m_collectReports = false;
};

bool IsSymlink(const std::string& path);
bool Exists(const std::string& path);

// Every file and folder below root, as relative paths, sorted; empty when root is gone.
std::vector<std::string> Tree(const std::string& root);

// Makes a bundle folder (Contents/MacOS/app, Info.plist, a resource file).
std::string MakeBundle(const std::string& path);

// Code-signing identities made once per program with the project's scripts:
// "good" (trusted), "other" (not trusted); the anchors trust "good" only.
class SigningKeys
{
public:
    static SigningKeys& Get();
    bool Make();
    void Remove();
    int Sign(const std::string& bundle, const std::string& identity) const;
    std::string Anchors() const { return m_folder + "/anchors.pem"; }

private:
    std::string m_folder;
};

} // namespace steps_test
