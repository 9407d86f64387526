/*
 * Runs chains of steps through the engine with probes in place of chosen states, and builds what
 * they feed on: a pinned bundle, its configuration, served files and packages. Seed and EndWith
 * push probes onto m_probes, and each probe takes over a creator id until TearDown pops it.
 * RunChain or StartUntil then makes a new engine, whose BootstrapEvent reaches OnBootstrap through
 * wxTheApp and is counted in m_outcomes. The waiting calls pump the event loop until that count
 * moves. Probes have to be in place before the chain reaches their state, and EndRun has to come
 * before they are popped.
 */
#include "StepsTestSupport.h"

#include "config/ApplicationConfig.h"
#include "base/CommonSingleton.h"
#include "files/FileHelpers.h"
#include "record/InstallerLogSingleton.h"
#include "RunProgram.h"
#include "platform/MainBundle.h"
#include "platform/Preferences.h"

#include <wx/app.h>

#include <algorithm>
#include <filesystem>
#include <sstream>

#include <unistd.h>

namespace fs = std::filesystem;

namespace steps_test {

// Shared by the probes and the tests, and cleared in SetUp only, so several runs within one test
// append to the same list. A seeded run starts with "exec 1"; real steps write nothing here.
std::vector<std::string> g_journal;

namespace {

// Holds its own copy of the action, so a step that is already created does not depend on the probe
// that made it.
class ProbeStep : public BootstrapStateBase
{
public:
    ProbeStep(int id, const ProbeAction& action) : m_id(id), m_action(action) {}

    int GetStateType() const override { return m_id; }

    void ExecuteStep(BootstrapContext* context) override
    {
        g_journal.push_back("exec " + std::to_string(m_id));
        if (m_action.work)
            m_action.work(context);
        // Reported after the work, so the properties it sets are there before the engine hears of
        // the next state.
        ReturnStatus(context, m_id, m_action.next, m_action.status);
    }

    void Unexecute(BootstrapContext*) override { g_journal.push_back("undo " + std::to_string(m_id)); }

private:
    int m_id;
    ProbeAction m_action;
};

// Uses find rather than the index operator, which would leave a null creator in the map for an id
// that was merely asked about.
StateCreator* LookUp(int id)
{
    CreatorsHashMap& creators = GetCreatorsHashMap();
    auto it = creators.find(id);
    return it == creators.end() ? nullptr : it->second;
}

} // namespace

PreviousCreator::PreviousCreator(int id) : previous(LookUp(id))
{
}

// PreviousCreator is the first base, so it looks up the old creator before the StateCreator
// constructor runs for the same id. Swapping the two bases would risk remembering the probe
// itself.
ScopedProbe::ScopedProbe(int id, ProbeAction action) : PreviousCreator(id), StateCreator(id), m_id(id),
                                                       m_action(std::move(action))
{
}

// Probes on one id form a stack and must go in reverse order. With probe A over the real creator R
// and probe B over A, removing B puts A back and removing A puts R back; the other way round the
// map would end up pointing at the destroyed A.
ScopedProbe::~ScopedProbe()
{
    CreatorsHashMap& creators = GetCreatorsHashMap();
    if (previous)
        creators[m_id] = previous;
    else
        creators.erase(m_id);
}

BootstrapStateBase* ScopedProbe::Create()
{
    return new ProbeStep(m_id, m_action);
}

void StepsTest::SetUp()
{
    ConnectionTest::SetUp();
    g_journal.clear();
    m_bundle = Env().Root() + "/Tessel Installer.app";
    fs::create_directories(m_bundle + "/Contents/MacOS");
    fs::create_directories(m_bundle + "/Contents/Resources/cfg");
    ASSERT_TRUE(tessel_test::WriteFile(m_bundle + "/Contents/Info.plist",
                                       "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                                       "<key>CFBundleIdentifier</key><string>com.velmomobile.StepsTest</string>"
                                       "<key>CFBundleExecutable</key><string>steps</string></dict></plist>\n"));
    // LoadConfig writes its file into this bundle but names it by a relative path only, so the
    // bundle has to be pinned first.
    ASSERT_TRUE(platform::PinMainBundleRoot(m_bundle));
    LoadConfig(true);
    Manager();
    m_dialogs.reset(new tessel_test::ModalDialogAnswerer(wxID_CLOSE));
    // The cast gives Bind the event class that OnBootstrap takes. TearDown must unbind with the
    // same cast, method and object, or the handler stays bound to a fixture that is gone.
    wxTheApp->Bind(static_cast<wxEventTypeTag<BootstrapEvent>>(EVT_BOOTSTRAP), &StepsTest::OnBootstrap, this);
    for (int state = STATE_VALIDATE_INSTALL; state <= STATE_LAUNCH_APP; ++state)
        EndWith(state, STATUS_DONE);
}

void StepsTest::TearDown()
{
    // The engine goes first, while the creators, the dialog answerer and the configuration it may
    // use still exist.
    EndRun();
    wxTheApp->Unbind(static_cast<wxEventTypeTag<BootstrapEvent>>(EVT_BOOTSTRAP), &StepsTest::OnBootstrap, this);
    // Last in first out: each probe hands its id back to the creator it found.
    while (!m_probes.empty())
        m_probes.pop_back();
    m_dialogs.reset();
    CommonSingleton<InstallerLogSingleton>::Destroy();
    ApplicationConfig::Destroy();
    ConnectionTest::TearDown();
}

void StepsTest::LoadConfig(bool verifyMd5, bool testBuild, const std::string& installDestination)
{
    std::ostringstream ini;
    ini << "[vendor]\nvendor_name=Velmo\n"
        << "[bootstrap]\nbootstrap_app_name=tessel_installer\nverify_md5=" << (verifyMd5 ? "true" : "false") << "\n"
        << "[packages]\ntl_install_destination=" << installDestination << "\n"
        << "tl_use_test_build=" << (testBuild ? "TRUE" : "false") << "\n"
        << "[analytics/operations]\ncategory=Core Operations\n";
    ApplicationConfig::Destroy();
    ASSERT_TRUE(tessel_test::WriteFile(m_bundle + "/Contents/Resources/cfg/bootstrap.ini", ini.str()));
    ASSERT_TRUE(ApplicationConfig::SetAndCheckConfigFile("cfg/bootstrap.ini", wxArrayString(), false));
    ApplicationConfig::SetVendorName("Velmo");
    ApplicationConfig::SetAppName("tessel_installer");
}

void StepsTest::Seed(int first, std::function<void(BootstrapContext*)> work)
{
    // STATUS_OK with a next state keeps the chain going: Seed(STATE_INSTALL, work) makes state 1
    // run the work and then hand on to the install step.
    ProbeAction action;
    action.status = STATUS_OK;
    action.next = first;
    action.work = std::move(work);
    m_probes.emplace_back(new ScopedProbe(STATE_REQS_CHECK, action));
}

void StepsTest::EndWith(int state, int status)
{
    // The next state stays at its default, STATE_NONE. A second call for the same state puts a new
    // probe over the first, so a test can override the STATUS_DONE probes from SetUp.
    ProbeAction action;
    action.status = status;
    m_probes.emplace_back(new ScopedProbe(state, action));
}

void StepsTest::RunChain(int timeoutMs)
{
    // The count restarts here and not in WaitForOutcome, which would otherwise lose an outcome
    // that arrived while StartUntil was waiting.
    m_outcomes = 0;
    m_context.reset(new BootstrapContext());
    m_context->Run();
    WaitForOutcome(timeoutMs);
}

void StepsTest::StartUntil(const std::function<bool()>& ready, int timeoutMs)
{
    m_outcomes = 0;
    m_context.reset(new BootstrapContext());
    m_context->Run();
    ASSERT_TRUE(tessel_test::RunEventLoopUntil(ready, timeoutMs)) << "the chain never got there";
}

void StepsTest::WaitForOutcome(int timeoutMs)
{
    ASSERT_TRUE(tessel_test::RunEventLoopUntil([this] { return m_outcomes > 0; }, timeoutMs))
        << "the engine never reported an outcome";
    // The wait above stops at the first outcome. Pumping a little longer lets a second one raise
    // the count to 2 and fail the check below.
    tessel_test::PumpEvents(50);
    ASSERT_EQ(m_outcomes, 1) << "exactly one outcome per run";
}

void StepsTest::EndRun()
{
    // As the application does at the end of a run: the next run starts afresh.
    if (m_context)
        m_context->ClearSavedState();
    m_context.reset();
    // Dialogs go through Destroy; let their deletion happen.
    tessel_test::PumpEvents(20);
}

void StepsTest::OnBootstrap(BootstrapEvent& event)
{
    // Drops a late event from an earlier engine; after EndRun the pointer is null, so events from
    // the ended run are dropped too.
    if (event.GetContext() != m_context.get())
        return;
    ++m_outcomes;
    m_outcome.runStatus = event.GetRunStatus();
    m_outcome.error = event.GetErrorFlag();
}

std::vector<std::string> StepsTest::DialogTexts() const
{
    std::vector<std::string> texts;
    for (const tessel_test::ModalDialogRecord& record : m_dialogs->Records())
        texts.push_back(record.text);
    return texts;
}

std::string StepsTest::Serve(const std::string& path, const std::string& content)
{
    EXPECT_TRUE(tessel_test::WriteFile(Server().DocRoot() + "/" + path, content));
    return StaticUrl(path);
}

std::string StepsTest::StaticUrl(const std::string& path) const
{
    return tessel_test::LoopbackServer::Get().Url("/static/" + path);
}

std::string StepsTest::ServePackage(const std::string& path, const std::vector<PackageFile>& files)
{
    const std::string staging = Env().Root() + "/staging-" + std::to_string(::getpid());
    // Cleared before and after use, so files of one package cannot slip into the next one made by
    // the same process.
    fs::remove_all(staging);
    for (const PackageFile& file : files)
    {
        EXPECT_TRUE(tessel_test::WriteFile(staging + "/" + file.name, file.content));
        // Set after writing because tar records the mode: a file given 0755 is stored as
        // executable.
        fs::permissions(staging + "/" + file.name, static_cast<fs::perms>(file.mode));
    }
    const std::string archive = Server().DocRoot() + "/" + path;
    fs::create_directories(fs::path(archive).parent_path());
    // With an empty file list nothing has made the folder yet, and tar could not change into it.
    fs::create_directories(staging);
    EXPECT_EQ(tessel_test::RunProgram({"tar", "-C", staging, "-czf", archive, "."}), 0);
    fs::remove_all(staging);
    // The sum covers the compressed archive, which also holds file times, so it cannot be fixed in
    // advance; tests must take it from here.
    return GetFileMd5(wxString::FromUTF8(archive.c_str())).utf8_str().data();
}

std::string StepsTest::Manifest(const std::vector<std::tuple<long, std::string, bool>>& entries)
{
    std::ostringstream xml;
    xml << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<installer>\n";
    for (const auto& entry : entries)
        xml << "  <install platform=\"osx\">\n    <version>" << std::get<0>(entry) << "</version>\n    <url>"
            << std::get<1>(entry) << "</url>\n    <active>" << (std::get<2>(entry) ? "true" : "false")
            << "</active>\n  </install>\n";
    xml << "</installer>\n";
    return xml.str();
}

std::string StepsTest::TempRoot()
{
    return Env().TempDir() + "/tessel-" + std::to_string(::geteuid());
}

std::string StepsTest::PreferencesFile()
{
    // The name repeats the bundle identifier that SetUp writes into Info.plist; change both
    // together.
    return Env().ConfigHome() + "/com.velmomobile.StepsTest.plist";
}

std::vector<std::string> Tree(const std::string& root)
{
    std::vector<std::string> out;
    std::error_code ec;
    // Looks at the root itself without following a link, and the error code keeps a missing root
    // from throwing.
    if (!fs::exists(fs::symlink_status(root, ec)))
        return out;
    for (auto it = fs::recursive_directory_iterator(root, ec); it != fs::recursive_directory_iterator(); ++it)
        out.push_back(fs::relative(it->path(), root).string());
    // Directory iteration has no fixed order; sorting lets tests compare whole lists.
    std::sort(out.begin(), out.end());
    return out;
}

} // namespace steps_test
