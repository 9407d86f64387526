#pragma once

// Runs the real package-selection, download and install steps through the real engine.
// A probe step in state 1 seeds the properties and hands on to the state under test;
// probe steps in the later states end the chain (or fail it, to see the undo).
#include "engine/BootstrapContext.h"
#include "engine/BootstrapEvent.h"
#include "engine/BootstrapStateBase.h"
#include "ConnectionTestSupport.h"
#include "engine/StateFactory.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace steps_test {

// What the probe steps did: "exec N", "undo N".
extern std::vector<std::string> g_journal;

struct ProbeAction
{
    int status = STATUS_DONE;
    int next = STATE_NONE;
    std::function<void(BootstrapContext*)> work;
};

// The creator registered under an id before a probe takes it over.
struct PreviousCreator
{
    explicit PreviousCreator(int id);
    StateCreator* previous;
};

// Puts a probe step under an id for its lifetime, then gives the id back to whatever
// creator had it before.
class ScopedProbe : private PreviousCreator, public StateCreator
{
public:
    ScopedProbe(int id, ProbeAction action);
    ~ScopedProbe() override;
    BootstrapStateBase* Create() override;

private:
    int m_id;
    ProbeAction m_action;
};

struct Outcome
{
    int runStatus = -1;
    bool error = false;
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

    // Replaces the configuration (verify_md5 and tl_use_test_build).
    void LoadConfig(bool verifyMd5, bool testBuild = false,
                    const std::string& installDestination = "Acme/Tessel Tool");

    // State 1 sets the properties and hands on to first; states 5 to 8 end the chain
    // with the given status.
    void Seed(int first, std::function<void(BootstrapContext*)> work);
    void EndWith(int state, int status);

    // Runs the chain to its outcome; the engine stays alive for inspection until
    // EndRun (which also runs its cleaner).
    void RunChain(int timeoutMs = 30000);
    // Starts the chain and runs the event loop until ready() holds; WaitForOutcome
    // then runs it to its end.
    void StartUntil(const std::function<bool()>& ready, int timeoutMs = 10000);
    void WaitForOutcome(int timeoutMs = 30000);
    void EndRun();

    BootstrapContext* Context() { return m_context.get(); }
    const Outcome& Result() const { return m_outcome; }
    tessel_test::ModalDialogAnswerer& Dialogs() { return *m_dialogs; }
    std::vector<std::string> DialogTexts() const;

    // Files served by the loopback server below /static/.
    std::string Serve(const std::string& path, const std::string& content);
    std::string StaticUrl(const std::string& path) const;
    // A tar.gz package of the files, served at path; returns its MD5.
    std::string ServePackage(const std::string& path, const std::vector<PackageFile>& files);
    // A manifest with one osx entry per (version, url, active).
    static std::string Manifest(const std::vector<std::tuple<long, std::string, bool>>& entries);

    std::string InstallDir() { return Env().DataHome() + "/Acme/Tessel Tool"; }
    std::string TempRoot();
    std::string PackageFolder() { return TempRoot() + "/Velmo/tessel_installer/tessel_installer_tmp_dwn_pkg"; }
    std::string PreferencesFile();
    std::string Bundle() const { return m_bundle; }

private:
    void OnBootstrap(BootstrapEvent& event);

    std::string m_bundle;
    std::unique_ptr<BootstrapContext> m_context;
    std::unique_ptr<tessel_test::ModalDialogAnswerer> m_dialogs;
    std::vector<std::unique_ptr<ScopedProbe>> m_probes;
    Outcome m_outcome;
    int m_outcomes = 0;
};

// Every file and folder below root, as relative paths, sorted; empty when root is gone.
std::vector<std::string> Tree(const std::string& root);

} // namespace steps_test
