#include "StepsFixture.h"

#include "base/CommonSingleton.h"
#include "config/ApplicationConfig.h"
#include "engine/StateFactory.h"
#include "files/FileHelpers.h"
#include "platform/MainBundle.h"
#include "record/InstallerLogSingleton.h"
#include "state/PropertyList.h"
#include "state/StatePersister.h"
#include "state/StateSerializer.h"
#include "steps/BootstrapStepReqsCheck.h"
#include "RunProgram.h"

#include <wx/app.h>
#include <wx/toplevel.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <sstream>

#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace steps_test {

namespace {

// Goes into the bundle's Info.plist and names the preferences file, so PreferencesFile finds the
// right one only while both use this constant.
const char* const kBundleId = "com.velmomobile.StepsTest";

// Used by LoadIni alone, which appends the test's groups directly behind it; the text therefore
// ends with a complete line.
const char* const kTheme = R"([vendor]
vendor_name=Velmo

[assets]
banner_height=60

[assets/content/font]
font_size=11

[assets/progress/font]
font_size=12

[bootstrap]

)";

} // namespace

// Starts with a full set of values, so a test states only what differs. The addresses lead nowhere
// by intent of their form: a reserved .invalid host name and a loopback port.
Ini::Ini()
{
    Set("vendor", "vendor_name", "Velmo");
    Set("vendor", "device_name", "Tessel device");
    Set("bootstrap", "bootstrap_app_name", "tessel_installer");
    Set("bootstrap", "bootstrap_net_check_uri", "https://downloads.example.invalid/");
    Set("packages", "tl_install_destination", "Velmo/Tessel Tool");
    Set("packages", "tl_launch_app_name", "Tessel Tool.app");
    Set("packages", "tl_addr_xml_inst_pkg", "http://127.0.0.1:9/installer.xml");
    Set("packages", "tl_req_min_disk_space", "1");
    Set("packages", "tl_req_min_ram_free", "1");
}

// Overwrites a value that is already there, and returns the object so that calls can be chained.
Ini& Ini::Set(const std::string& group, const std::string& key, const std::string& value)
{
    m_groups[group][key] = value;
    return *this;
}

// Takes out the key but not its group: a group whose last key is removed still appears in Text as
// a bare header.
Ini& Ini::Remove(const std::string& group, const std::string& key)
{
    m_groups[group].erase(key);
    return *this;
}

// Writes each group as a header followed by its key=value lines, for example [vendor] and below it
// vendor_name=Velmo.
std::string Ini::Text() const
{
    std::string text;
    for (const auto& group : m_groups)
    {
        text += "[" + group.first + "]\n";
        for (const auto& entry : group.second)
            text += entry.first + "=" + entry.second + "\n";
    }
    return text;
}

// Prepares the bundle, the launch recorder and the outcome handler, but neither a configuration
// nor an engine; those come with the way of running that the test picks.
void StepsTest::SetUp()
{
    ConnectionTest::SetUp();
    tessel_test::ResetStandIns();
    ApplicationConfig::Destroy();
    m_bundle = Env().Root() + "/Tessel Installer.app";
    fs::create_directories(m_bundle + "/Contents/MacOS");
    fs::create_directories(Resources() + "/cfg");
    ASSERT_TRUE(tessel_test::WriteFile(m_bundle + "/Contents/Info.plist", InfoPlist(kBundleId, "steps")));
    ASSERT_TRUE(tessel_test::WriteFile(Resources() + "/eula.txt", "The licence of the steps test.\n"));
    // Comes after the folders and Info.plist are written, so the pinned root is already a complete
    // bundle.
    ASSERT_TRUE(platform::PinMainBundleRoot(m_bundle));
    m_recorder.reset(new LaunchRecorder(Env().Root() + "/launched"));
    // The application object outlives the fixture, so TearDown has to unbind with the same tag,
    // method and object, or a later event would call into a destroyed test.
    wxTheApp->Bind(static_cast<wxEventTypeTag<BootstrapEvent>>(EVT_BOOTSTRAP), &StepsTest::OnBootstrap, this);
}

void StepsTest::TearDown()
{
    if (m_collectReports)
        tessel_test::PumpEvents(10);
    EndRun();
    wxTheApp->Unbind(static_cast<wxEventTypeTag<BootstrapEvent>>(EVT_BOOTSTRAP), &StepsTest::OnBootstrap, this);
    // Last in first out: each stand-in hands its id back to the creator it found.
    while (!m_standIns.empty())
        m_standIns.pop_back();
    m_dialogs.reset();
    m_recorder.reset();
    // An empty set takes back whatever resource queries a test put in, as they would otherwise
    // reach the next test.
    BootstrapStepReqsCheck::SetResourceQueriesForTesting({});
    CommonSingleton<InstallerLogSingleton>::Destroy();
    ApplicationConfig::Destroy();
    ConnectionTest::TearDown();
}

void StepsTest::RealStepsAroundStandIns()
{
    m_runStateApp = "tessel-steps-test";
    m_recordDir = Env().Root() + "/record/";
    fs::create_directories(m_recordDir);
    ASSERT_EQ(CommonSingleton<InstallerLogSingleton>::Instance()->InitInstallLog(m_recordDir, false),
              INSTALL_LOG_OK);
    for (int state = STATE_PACKAGE_SELECT; state <= STATE_INSTALL_SC; ++state)
        StandInFor(state) = tessel_test::StandIn{STATUS_ERROR, STATE_NONE};
}

// For one real step inside a chain: the states from STATE_VALIDATE_INSTALL to STATE_LAUNCH_APP end
// with STATUS_DONE, and dialogs are answered with wxID_CLOSE so that none blocks the event loop. A
// test overrides individual states afterwards.
void StepsTest::StandInsAroundStepUnderTest()
{
    LoadConfig(true);
    Manager();
    m_dialogs.reset(new tessel_test::ModalDialogAnswerer(wxID_CLOSE));
    for (int state = STATE_VALIDATE_INSTALL; state <= STATE_LAUNCH_APP; ++state)
        EndWith(state, STATUS_DONE);
}

void StepsTest::StepAlone()
{
    ASSERT_TRUE(LoadIni("[packages]\n")) << ApplicationConfig::GetLastError().utf8_str().data();
    Manager();
    // Has to be set before NewEngine, which binds the report handler only when it finds this flag.
    m_collectReports = true;
    NewEngine();
}

tessel_test::StandIn& StepsTest::StandInFor(int id)
{
    auto it = m_actions.find(id);
    if (it != m_actions.end())
        return it->second;
    m_standIns.emplace_back(new tessel_test::ScopedStandIn(id, [this, id] { return m_actions[id]; }));
    return m_actions[id];
}

// Replaces the requirements check so that the chain goes straight to the given state, with work to
// prepare the context on the way. The action is assigned whole first; the other order would wipe
// the work.
void StepsTest::Seed(int first, std::function<void(BootstrapContext*)> work)
{
    StandInFor(STATE_REQS_CHECK) = tessel_test::StandIn{STATUS_OK, first};
    StandInFor(STATE_REQS_CHECK).work = std::move(work);
}

// STATE_NONE as the next state leaves the chain nowhere to go, so it ends here with the given
// status.
void StepsTest::EndWith(int state, int status)
{
    StandInFor(state) = tessel_test::StandIn{status, STATE_NONE};
}

// Writes the configuration into the bundle and loads it from there. The names are set only after a
// successful load; on failure the caller gets false and they are left as they were.
bool StepsTest::LoadIniText(const std::string& text, const char* appName)
{
    if (!tessel_test::WriteFile(Resources() + "/cfg/bootstrap.ini", text) ||
        !ApplicationConfig::SetAndCheckConfigFile("cfg/bootstrap.ini", wxArrayString(), false))
        return false;
    ApplicationConfig::SetVendorName("Velmo");
    ApplicationConfig::SetAppName(appName);
    return true;
}

void StepsTest::LoadConfig(const Ini& ini)
{
    ASSERT_TRUE(LoadIniText(ini.Text(), "tessel-steps-test")) << ApplicationConfig::GetLastError();
}

// Builds a small configuration from a few switches and drops the loaded one first, so a test can
// call it again with other values.
void StepsTest::LoadConfig(bool verifyMd5, bool testBuild, const std::string& installDestination)
{
    std::ostringstream ini;
    ini << "[vendor]\nvendor_name=Velmo\n"
        << "[bootstrap]\nbootstrap_app_name=tessel_installer\nverify_md5=" << (verifyMd5 ? "true" : "false") << "\n"
        << "[packages]\ntl_install_destination=" << installDestination << "\n"
        << "tl_use_test_build=" << (testBuild ? "TRUE" : "false") << "\n"
        << "[analytics/operations]\ncategory=Core Operations\n";
    ApplicationConfig::Destroy();
    ASSERT_TRUE(LoadIniText(ini.str(), "tessel_installer"));
}

bool StepsTest::LoadIni(const std::string& groups)
{
    return LoadIniText(std::string(kTheme) + groups, "Tessel Installer");
}

void StepsTest::NewEngine()
{
    // Counts from zero for each engine, since WaitForOutcome expects exactly one outcome per run.
    m_outcomes = 0;
    m_context.reset(new BootstrapContext());
    // Bound after the engine's own handler, so it sees the reports first and keeps them.
    if (m_collectReports)
        m_context->Bind(EVT_STEP_RETURN, &StepsTest::OnReport, this, STEP_RETURN_EVENT_ID);
}

void StepsTest::RunChain(int timeoutMs)
{
    NewEngine();
    m_context->Run();
    WaitForOutcome(timeoutMs);
}

// Starts a chain and returns while it is still under way, once the condition holds. This is for
// tests that act in the middle of a run; WaitForOutcome can then follow it to the end.
void StepsTest::StartUntil(const std::function<bool()>& ready, int timeoutMs)
{
    NewEngine();
    m_context->Run();
    ASSERT_TRUE(tessel_test::RunEventLoopUntil(ready, timeoutMs)) << "the chain never got there";
}

void StepsTest::WaitForOutcome(int timeoutMs)
{
    ASSERT_TRUE(tessel_test::RunEventLoopUntil([this] { return m_outcomes > 0; }, timeoutMs))
        << "the engine never reported an outcome";
    // Turns the event loop a little longer, so that a second outcome would be counted before the
    // check for exactly one.
    tessel_test::PumpEvents(50);
    ASSERT_EQ(m_outcomes, 1) << "exactly one outcome per run";
}

// Clearing the saved state needs a live context, so it comes before the reset. A lone step skips
// it. Without an engine only the event loop is turned, so a second call does no harm.
void StepsTest::EndRun()
{
    // As the application does at the end of a run: the next run starts afresh.
    if (m_context && !m_collectReports)
        m_context->ClearSavedState();
    m_context.reset();
    // Dialogs go through Destroy; let their deletion happen.
    tessel_test::PumpEvents(20);
}

void StepsTest::OnBootstrap(BootstrapEvent& event)
{
    // The handler sits on the application object and sees the events of every engine; only those
    // of the current one count.
    if (event.GetContext() != m_context.get())
        return;
    ++m_outcomes;
    m_runStatus = m_outcome.runStatus = event.GetRunStatus();
    m_errorFlag = m_outcome.error = event.GetErrorFlag();
}

void StepsTest::OnReport(StepReturnEvent& event)
{
    m_reports.push_back({event.GetFromState(), event.GetNextState(), event.GetStatus()});
}

// Runs one step on the collected-reports engine, so StepAlone has to come first. The count taken
// before the start is also the index of the new report; after a timeout that entry is missing and
// an all-zero report is returned.
Report StepsTest::Execute(BootstrapStateBase& step, int timeoutMs)
{
    const size_t before = m_reports.size();
    step.ExecuteStep(m_context.get());
    const bool reported = tessel_test::RunEventLoopUntil([&] { return m_reports.size() > before; }, timeoutMs);
    EXPECT_TRUE(reported) << "the step never reported";
    tessel_test::PumpEvents(50);
    EXPECT_EQ(m_reports.size(), before + 1) << "a step reports exactly once";
    return reported ? m_reports[before] : Report{0, 0, 0};
}

size_t StepsTest::OpenWindows() const
{
    size_t count = 0;
    for (wxWindowList::compatibility_iterator node = wxTopLevelWindows.GetFirst(); node; node = node->GetNext())
        if (!node->GetData()->IsBeingDeleted())
            ++count;
    return count;
}

// Writes the state file of a run that was interrupted after lastState and would go on with next. A
// negative installedFlag or an empty path leaves its property out altogether, which differs from
// storing 0 or an empty text.
void StepsTest::SaveResumePoint(int lastState, int next, int installedFlag, const std::string& path)
{
    wxSharedPtr<PropertyList> list(new PropertyList("class", 1));
    StateProperty url("XmlAddrInfoInst");
    url << "http://127.0.0.1:9/installer.xml";
    list->AddProperty(url, true);
    if (installedFlag >= 0)
    {
        StateProperty flag("IsApplicationInstalled");
        flag.SetLong(installedFlag);
        list->AddProperty(flag, true);
    }
    if (!path.empty())
    {
        StateProperty folder("ApplicationInstalledPath");
        folder << wxString::FromUTF8(path);
        list->AddProperty(folder, true);
    }
    StateSerializer serializer("bootstrap");
    StatePersister persister;
    ASSERT_TRUE(persister.AddPropertiesList(list));
    persister.SetStateStatusAttributes(lastState, STATUS_OK);
    serializer.AddToXml(persister);
    // RUNNING marks the earlier run as one that never came to its end.
    serializer.AddRootAttribute("LastRunStatus", wxString::Format("%d", static_cast<int>(BootstrapEvent::RUNNING)));
    serializer.AddRootAttribute("LastRunState", wxString::Format("%d", lastState));
    serializer.AddRootAttribute("NextState", wxString::Format("%d", next));
    // The folder carries the application name: with m_runStateApp set to tessel-steps-test the
    // file is Velmo/tessel-steps-test/bootstrap.xml under the data home. The name has to match the
    // one the configuration was loaded with.
    const std::string file = Env().DataHome() + "/Velmo/" + m_runStateApp + "/bootstrap.xml";
    fs::create_directories(fs::path(file).parent_path());
    ASSERT_TRUE(serializer.DoSaveXml(file));
}

// Needs a dialog answerer in m_dialogs, such as the one StandInsAroundStepUnderTest installs.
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

// Packs the files into a gzipped tar below the server's document root and returns the archive's
// MD5, which a test can publish or falsify.
std::string StepsTest::ServePackage(const std::string& path, const std::vector<PackageFile>& files)
{
    const std::string staging = Env().Root() + "/staging-" + std::to_string(::getpid());
    // Leftovers of an earlier package would otherwise end up in this archive.
    fs::remove_all(staging);
    for (const PackageFile& file : files)
    {
        EXPECT_TRUE(tessel_test::WriteFile(staging + "/" + file.name, file.content));
        // The values of fs::perms equal the POSIX mode bits, so a mode such as 0755 can be cast
        // directly.
        fs::permissions(staging + "/" + file.name, static_cast<fs::perms>(file.mode));
    }
    const std::string archive = Server().DocRoot() + "/" + path;
    fs::create_directories(fs::path(archive).parent_path());
    // With an empty file list nothing has created the folder yet, and tar could not change into
    // it.
    fs::create_directories(staging);
    EXPECT_EQ(tessel_test::RunProgram({"tar", "-C", staging, "-czf", archive, "."}), 0);
    fs::remove_all(staging);
    return GetFileMd5(wxString::FromUTF8(archive.c_str())).utf8_str().data();
}

// Each entry holds version, URL and active flag, so (7, u, false) becomes an install element with
// version 7, url u and active false. Texts go in unescaped, so a URL with an ampersand has to be
// passed already escaped.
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
    // The name ends in the effective user id: for user 501 it is tessel-501.
    return Env().TempDir() + "/tessel-" + std::to_string(::geteuid());
}

std::string StepsTest::PreferencesFile()
{
    return Env().ConfigHome() + "/" + kBundleId + ".plist";
}

std::string StepsTest::InstallRecord()
{
    // The writer may still hold lines in memory, so it is flushed before the file is read. The
    // folder is known only after RealStepsAroundStandIns.
    CommonSingleton<InstallerLogSingleton>::Instance()->GetWriter()->Flush();
    return tessel_test::ReadFile(m_recordDir + "Install.log");
}

bool IsSymlink(const std::string& path)
{
    std::error_code ignored;
    // symlink_status looks at the link itself, so a link whose target is gone still counts. A
    // missing path gives false and no exception.
    return fs::is_symlink(fs::symlink_status(path, ignored));
}

bool Exists(const std::string& path)
{
    std::error_code ignored;
    // Does not follow links either: a dangling link exists here, where a plain fs::exists would
    // deny it.
    return fs::exists(fs::symlink_status(path, ignored));
}

// Lists everything below the root as relative paths, and gives an empty list for a missing root.
// Directory order is unspecified, so the result is sorted to let tests compare it directly.
std::vector<std::string> Tree(const std::string& root)
{
    std::vector<std::string> out;
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(root, ec)))
        return out;
    for (auto it = fs::recursive_directory_iterator(root, ec); it != fs::recursive_directory_iterator(); ++it)
        out.push_back(fs::relative(it->path(), root).string());
    std::sort(out.begin(), out.end());
    return out;
}

std::string MakeBundle(const std::string& path)
{
    tessel_test::WriteFile(path + "/Contents/MacOS/app", "#!/bin/sh\n");
    tessel_test::WriteFile(path + "/Contents/Info.plist", "<plist/>");
    tessel_test::WriteFile(path + "/Contents/Resources/data.txt", "data");
    return path;
}

SigningKeys& SigningKeys::Get()
{
    static SigningKeys keys;
    return keys;
}

bool SigningKeys::Make()
{
    // A folder that is already set means the identities were made, so the scripts run once per
    // process.
    if (!m_folder.empty())
        return true;
    char pattern[] = "/tmp/tessel-steps-keys-XXXXXX";
    if (!::mkdtemp(pattern))
        return false;
    m_folder = pattern;
    const std::string script = std::string(TESSEL_SOURCE_DIR) + "/scripts/make-signing-identity";
    if (tessel_test::RunProgram({script, m_folder + "/good"}, std::string(), true) != 0 ||
        tessel_test::RunProgram({script, "--subject", "Somebody Else", m_folder + "/other"}, std::string(), true) != 0)
        return false;
    // Only the authority of the good identity becomes an anchor, so a signature made with the
    // other one has no trusted root.
    return tessel_test::WriteFile(Anchors(), tessel_test::ReadFile(m_folder + "/good/ca.pem"));
}

void SigningKeys::Remove()
{
    if (!m_folder.empty())
        tessel_test::RunProgram({"rm", "-rf", m_folder});
    m_folder.clear();
}

// The identity is the name of a folder that Make created, good or other; the result is the exit
// status of the signing script.
int SigningKeys::Sign(const std::string& bundle, const std::string& identity) const
{
    const std::string dir = m_folder + "/" + identity;
    return tessel_test::RunProgram({std::string(TESSEL_SOURCE_DIR) + "/scripts/sign-bundle", "--cert",
                                    dir + "/signer.pem", "--key", dir + "/signer.key", bundle},
                                   std::string(), true);
}

} // namespace steps_test
