/*
 * Runs single installer steps against a real BootstrapContext and collects what they report. SetUp
 * pins a bundle folder, loads a configuration into it and only then creates the context; Execute
 * starts a step and turns the event loop until OnReport has stored its report. TearDown goes the
 * other way, context before configuration. Next to the fixture stand helpers for log lines and
 * bundle folders, and a process-wide set of signing identities, where Make has to succeed before
 * Sign can find its keys.
 */
#include "StepTestSupport.h"

#include "config/ApplicationConfig.h"
#include "RunProgram.h"
#include "TestEnvironment.h"
#include "platform/MainBundle.h"

#include <wx/toplevel.h>

#include <cstdlib>
#include <filesystem>
#include <unistd.h>

namespace steps_test {
namespace {

// LoadIni appends the test's groups directly to this text, so it has to end with a complete line.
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

void StepTest::SetUp()
{
    ConnectionTest::SetUp();
    // Drops a configuration that an earlier test may have left in the singleton.
    ApplicationConfig::Destroy();
    m_bundle = Env().Root() + "/Test.app";
    std::filesystem::create_directories(m_bundle + "/Contents/Resources/cfg");
    std::filesystem::create_directories(m_bundle + "/Contents/MacOS");
    ASSERT_TRUE(platform::PinMainBundleRoot(m_bundle));
    ASSERT_TRUE(LoadIni("[packages]\n")) << ApplicationConfig::GetLastError().utf8_str().data();
    ApplicationConfig::SetVendorName("Velmo");
    ApplicationConfig::SetAppName("Tessel Installer");
    Manager();
    m_context.reset(new BootstrapContext());
    // Bound after the engine's own handler, so it sees the reports first and keeps them.
    m_context->Bind(EVT_STEP_RETURN, &StepTest::OnReport, this, STEP_RETURN_EVENT_ID);
}

void StepTest::TearDown()
{
    // Delivers events that are still queued while the context they are meant for exists.
    tessel_test::PumpEvents(10);
    m_context.reset();
    ApplicationConfig::Destroy();
    ConnectionTest::TearDown();
}

bool StepTest::LoadIni(const std::string& groups)
{
    // False means either that the file could not be written or that the configuration was refused;
    // GetLastError tells more about the latter.
    if (!tessel_test::WriteFile(Resources() + "/cfg/bootstrap.ini", std::string(kTheme) + groups))
        return false;
    return ApplicationConfig::SetAndCheckConfigFile("cfg/bootstrap.ini", wxArrayString(), false);
}

void StepTest::OnReport(StepReturnEvent& event)
{
    m_reports.push_back({event.GetFromState(), event.GetNextState(), event.GetStatus()});
}

Report StepTest::Execute(BootstrapStateBase& step, int timeoutMs)
{
    const size_t before = m_reports.size();
    step.ExecuteStep(m_context.get());
    const bool reported = tessel_test::RunEventLoopUntil([&] { return m_reports.size() > before; }, timeoutMs);
    EXPECT_TRUE(reported) << "the step never reported";
    tessel_test::PumpEvents(50);
    EXPECT_EQ(m_reports.size(), before + 1) << "a step reports exactly once";
    // After a timeout there is no entry at this index, so an all-zero report is returned instead.
    return reported ? m_reports[before] : Report{0, 0, 0};
}

size_t StepTest::OpenWindows() const
{
    size_t count = 0;
    for (wxWindowList::compatibility_iterator node = wxTopLevelWindows.GetFirst(); node; node = node->GetNext())
        if (!node->GetData()->IsBeingDeleted())
            ++count;
    return count;
}

bool Logged(tessel_test::ScopedLogCapture& log, const std::string& text)
{
    // Lines still held back by the active log target would be missed by the search below.
    wxLog::FlushActive();
    for (const std::string& line : log.Log().Texts())
        if (line.find(text) != std::string::npos)
            return true;
    return false;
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
    // The folder name doubles as the mark that the keys were made, so later calls do not run the
    // scripts again.
    if (!m_folder.empty())
        return true;
    // mkdtemp writes the final name over the X characters, so this has to be a writable array.
    char pattern[] = "/tmp/tessel-steps-keys-XXXXXX";
    if (!::mkdtemp(pattern))
        return false;
    m_folder = pattern;
    const std::string script = std::string(TESSEL_SOURCE_DIR) + "/scripts/make-signing-identity";
    if (tessel_test::RunProgram({script, m_folder + "/good"}, std::string(), true) != 0 ||
        tessel_test::RunProgram({script, "--subject", "Somebody Else", m_folder + "/other"}, std::string(), true) != 0)
        return false;
    return tessel_test::WriteFile(Anchors(), tessel_test::ReadFile(m_folder + "/good/ca.pem"));
}

void SigningKeys::Remove()
{
    // Without a folder there is nothing to delete; clearing the name afterwards lets Make start
    // anew.
    if (!m_folder.empty())
        tessel_test::RunProgram({"rm", "-rf", m_folder});
    m_folder.clear();
}

int SigningKeys::Sign(const std::string& bundle, const std::string& identity) const
{
    const std::string dir = m_folder + "/" + identity;
    return tessel_test::RunProgram({std::string(TESSEL_SOURCE_DIR) + "/scripts/sign-bundle", "--cert",
                                    dir + "/signer.pem", "--key", dir + "/signer.key", bundle},
                                   std::string(), true);
}

} // namespace steps_test
