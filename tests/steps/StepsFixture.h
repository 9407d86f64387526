#pragma once

// Runs the real requirements-check, finalisation and launch steps through the real
// engine. States 2 to 6 are probe steps: they record that they ran and report what a
// test scripts.
#include "engine/BootstrapContext.h"
#include "TestEnvironment.h"
#include "WxTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace steps_a {

struct Probe
{
    int status = STATUS_ERROR;
    int next = STATE_NONE;
    std::function<void(BootstrapContext*)> work;
};

// Per state id 2..6; a state without an entry reports an error.
extern std::map<int, Probe> g_probes;
// "exec N" and "undo N" of the probe steps, in order.
extern std::vector<std::string> g_journal;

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

struct Launch
{
    int argc = -1;
    std::string args; // every argument as [text]
};

class StepsTest : public tessel_test::TesselTest
{
protected:
    void SetUp() override;
    void TearDown() override;

    // Loads the configuration (resources/cfg/bootstrap.ini of the test's bundle).
    void LoadConfig(const Ini& ini);

    // The installed application as the package leaves it: Info.plist, an executable
    // that records every start, mode as given.
    void MakeAppBundle(const std::string& folder, const std::string& bundle,
                       const std::string& executable, int mode = 0755);

    // A fresh engine run from state 1 (or a saved resume point) to its outcome.
    void RunChain();
    // Saves a run state so that the next RunChain resumes at next with these
    // properties (a negative flag leaves IsApplicationInstalled unset, an empty path
    // ApplicationInstalledPath).
    void SaveResumePoint(int lastState, int next, int installedFlag, const std::string& path);

    // Waits for count starts of the recording executable.
    std::vector<Launch> WaitForLaunches(size_t count, int timeoutMs = 5000);
    std::vector<Launch> Launches();

    std::vector<std::string> LogTexts() const { return m_log->Log().Texts(); }
    bool Logged(const std::string& text) const;
    void ClearLog() { m_log->Log().Clear(); }

    // Install.log after flushing the record.
    std::string InstallRecord();

    std::string InstallFolder() { return Env().DataHome() + "/Velmo/Tessel Tool"; }
    std::string PreferencesFile() { return Env().ConfigHome() + "/com.example.steps.plist"; }
    std::string Resources() const { return m_installer + "/Contents/Resources"; }
    const std::string& LaunchDir() const { return m_launchDir; }

    std::unique_ptr<BootstrapContext> m_context;
    int m_runStatus = -100;
    int m_outcomes = 0;
    bool m_errorFlag = false;

private:
    void OnBootstrap(class BootstrapEvent& event);

    std::string m_installer;
    std::string m_launchDir;
    std::string m_recordDir;
    std::unique_ptr<tessel_test::ScopedLogCapture> m_log;
};

// Undoes a desktop entry's Exec= escaping and quoting into the argument vector.
bool ParseDesktopExec(const std::string& value, std::vector<std::string>& argv);

bool IsSymlink(const std::string& path);
bool Exists(const std::string& path);

} // namespace steps_a
