#include "StepsFixture.h"

#include "config/ApplicationConfig.h"
#include "engine/BootstrapEvent.h"
#include "base/CommonSingleton.h"
#include "record/InstallerLogSingleton.h"
#include "state/PropertyList.h"
#include "engine/StateFactory.h"
#include "state/StatePersister.h"
#include "state/StateSerializer.h"
#include "platform/MainBundle.h"
#include "platform/Reachability.h"
#include "steps/BootstrapStepReqsCheck.h"

#include <wx/app.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace steps_a {

std::map<int, Probe> g_probes;
std::vector<std::string> g_journal;

namespace {

template <int Id>
class ProbeStep : public BootstrapStateBase
{
public:
    int GetStateType() const override { return Id; }
    void ExecuteStep(BootstrapContext* context) override
    {
        g_journal.push_back("exec " + std::to_string(Id));
        const Probe probe = g_probes[Id];
        if (probe.work)
            probe.work(context);
        ReturnStatus(context, Id, probe.next, probe.status);
    }
    void Unexecute(BootstrapContext*) override { g_journal.push_back("undo " + std::to_string(Id)); }
};

StateCreatorImpl<ProbeStep<2>> s_probe2(2);
StateCreatorImpl<ProbeStep<3>> s_probe3(3);
StateCreatorImpl<ProbeStep<4>> s_probe4(4);
StateCreatorImpl<ProbeStep<5>> s_probe5(5);
StateCreatorImpl<ProbeStep<6>> s_probe6(6);

const char* const kBundleId = "com.example.steps";

std::string InfoPlist(const std::string& identifier, const std::string& executable)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
           "<key>CFBundleIdentifier</key><string>" + identifier + "</string>\n"
           "<key>CFBundleExecutable</key><string>" + executable + "</string>\n"
           "</dict>\n</plist>\n";
}

} // namespace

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

Ini& Ini::Set(const std::string& group, const std::string& key, const std::string& value)
{
    m_groups[group][key] = value;
    return *this;
}

Ini& Ini::Remove(const std::string& group, const std::string& key)
{
    m_groups[group].erase(key);
    return *this;
}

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

void StepsTest::SetUp()
{
    TesselTest::SetUp();
    g_probes.clear();
    g_journal.clear();
    ApplicationConfig::Destroy();
    m_log.reset(new tessel_test::ScopedLogCapture());

    m_installer = Env().Root() + "/Installer.app";
    fs::create_directories(m_installer + "/Contents/MacOS");
    fs::create_directories(m_installer + "/Contents/Resources/cfg");
    ASSERT_TRUE(tessel_test::WriteFile(m_installer + "/Contents/Info.plist", InfoPlist(kBundleId, "installer")));
    ASSERT_TRUE(tessel_test::WriteFile(Resources() + "/eula.txt", "The licence of the steps test.\n"));
    ASSERT_TRUE(platform::PinMainBundleRoot(m_installer));

    m_launchDir = Env().Root() + "/launched";
    fs::create_directories(m_launchDir);
    m_recordDir = Env().Root() + "/record/";
    fs::create_directories(m_recordDir);
    ASSERT_EQ(CommonSingleton<InstallerLogSingleton>::Instance()->InitInstallLog(m_recordDir, false),
              INSTALL_LOG_OK);

    // Online unless a test says otherwise: the machine's routes are not the test's
    // business.
    platform::SetReachabilitySourceForTesting([](unsigned& flags) {
        flags = platform::kReachable;
        return true;
    });
    wxTheApp->Bind(static_cast<wxEventTypeTag<BootstrapEvent>>(EVT_BOOTSTRAP), &StepsTest::OnBootstrap, this);
}

void StepsTest::TearDown()
{
    wxTheApp->Unbind(static_cast<wxEventTypeTag<BootstrapEvent>>(EVT_BOOTSTRAP), &StepsTest::OnBootstrap, this);
    m_context.reset();
    BootstrapStepReqsCheck::SetResourceQueriesForTesting({});
    platform::SetReachabilitySourceForTesting(nullptr);
    CommonSingleton<InstallerLogSingleton>::Destroy();
    ApplicationConfig::Destroy();
    m_log.reset();
    TesselTest::TearDown();
}

void StepsTest::OnBootstrap(BootstrapEvent& event)
{
    ++m_outcomes;
    m_runStatus = event.GetRunStatus();
    m_errorFlag = event.GetErrorFlag();
}

void StepsTest::LoadConfig(const Ini& ini)
{
    ASSERT_TRUE(tessel_test::WriteFile(Resources() + "/cfg/bootstrap.ini", ini.Text()));
    ASSERT_TRUE(ApplicationConfig::SetAndCheckConfigFile("cfg/bootstrap.ini", wxArrayString(), false))
        << ApplicationConfig::GetLastError();
    ApplicationConfig::SetVendorName("Velmo");
    ApplicationConfig::SetAppName("tessel-steps-test");
}

void StepsTest::MakeAppBundle(const std::string& folder, const std::string& bundle,
                              const std::string& executable, int mode)
{
    const std::string root = folder + "/" + bundle;
    fs::create_directories(root + "/Contents/MacOS");
    ASSERT_TRUE(tessel_test::WriteFile(root + "/Contents/Info.plist", InfoPlist("com.example.tool", executable)));
    // Records its argument count and arguments; written aside and renamed so that a
    // reader never sees half a record.
    const std::string script = "#!/bin/sh\nout='" + m_launchDir + "/run-'$$\n"
                               "{ printf '%s\\n' \"$#\"; printf '[%s]' \"$@\"; } > \"$out.tmp\" && "
                               "mv \"$out.tmp\" \"$out\"\n";
    const std::string exe = root + "/Contents/MacOS/" + executable;
    ASSERT_TRUE(tessel_test::WriteFile(exe, script));
    ASSERT_EQ(chmod(exe.c_str(), mode), 0);
}

void StepsTest::RunChain()
{
    m_context.reset(new BootstrapContext());
    m_context->Run();
    ASSERT_TRUE(tessel_test::RunEventLoopUntil([this] { return m_outcomes > 0; }))
        << "the engine never reported an outcome";
    tessel_test::PumpEvents(20);
    ASSERT_EQ(m_outcomes, 1);
}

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
    serializer.AddRootAttribute("LastRunStatus", wxString::Format("%d", static_cast<int>(BootstrapEvent::RUNNING)));
    serializer.AddRootAttribute("LastRunState", wxString::Format("%d", lastState));
    serializer.AddRootAttribute("NextState", wxString::Format("%d", next));
    const std::string file = Env().DataHome() + "/Velmo/tessel-steps-test/bootstrap.xml";
    fs::create_directories(fs::path(file).parent_path());
    ASSERT_TRUE(serializer.DoSaveXml(file));
}

std::vector<Launch> StepsTest::Launches()
{
    std::vector<Launch> launches;
    for (const auto& entry : fs::directory_iterator(m_launchDir))
    {
        const std::string name = entry.path().filename().string();
        if (name.rfind("run-", 0) != 0 || name.find(".tmp") != std::string::npos)
            continue;
        std::istringstream in(tessel_test::ReadFile(entry.path().string()));
        Launch launch;
        in >> launch.argc;
        in.ignore(1);
        std::getline(in, launch.args, '\0');
        launches.push_back(launch);
    }
    std::sort(launches.begin(), launches.end(),
              [](const Launch& a, const Launch& b) { return a.argc < b.argc; });
    return launches;
}

std::vector<Launch> StepsTest::WaitForLaunches(size_t count, int timeoutMs)
{
    tessel_test::RunEventLoopUntil([&] { return Launches().size() >= count; }, timeoutMs);
    return Launches();
}

bool StepsTest::Logged(const std::string& text) const
{
    for (const std::string& line : LogTexts())
        if (line.find(text) != std::string::npos)
            return true;
    return false;
}

std::string StepsTest::InstallRecord()
{
    CommonSingleton<InstallerLogSingleton>::Instance()->GetWriter()->Flush();
    return tessel_test::ReadFile(m_recordDir + "Install.log");
}

bool ParseDesktopExec(const std::string& value, std::vector<std::string>& argv)
{
    // First the string escapes of the value, then the quoting of the Exec key.
    std::string text;
    for (size_t i = 0; i < value.size(); ++i)
    {
        if (value[i] != '\\' || i + 1 == value.size())
        {
            text += value[i];
            continue;
        }
        const char c = value[++i];
        text += c == 'n' ? '\n' : c == 't' ? '\t' : c == 'r' ? '\r' : c == 's' ? ' ' : c;
    }
    argv.clear();
    std::string word;
    bool inWord = false;
    for (size_t i = 0; i < text.size(); ++i)
    {
        const char c = text[i];
        if (c == ' ')
        {
            if (inWord)
                argv.push_back(word);
            word.clear();
            inWord = false;
        }
        else if (c == '"')
        {
            inWord = true;
            for (++i; i < text.size() && text[i] != '"'; ++i)
            {
                if (text[i] == '\\' && i + 1 < text.size() && std::string("\"`$\\").find(text[i + 1]) != std::string::npos)
                    ++i;
                else if (text[i] == '%' && i + 1 < text.size() && text[i + 1] == '%')
                    ++i;
                word += text[i];
            }
            if (i == text.size())
                return false;
        }
        else if (c == '%')
        {
            if (i + 1 == text.size() || text[i + 1] != '%')
                return false;
            word += '%';
            ++i;
            inWord = true;
        }
        else
        {
            if (std::string("\t\n'\\><~|&;$*?#()`").find(c) != std::string::npos)
                return false; // reserved characters only inside quotes
            word += c;
            inWord = true;
        }
    }
    if (inWord)
        argv.push_back(word);
    return true;
}

bool IsSymlink(const std::string& path)
{
    std::error_code ignored;
    return fs::is_symlink(fs::symlink_status(path, ignored));
}

bool Exists(const std::string& path)
{
    std::error_code ignored;
    return fs::exists(fs::symlink_status(path, ignored));
}

} // namespace steps_a
