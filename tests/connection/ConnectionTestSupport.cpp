#include "ConnectionTestSupport.h"

#include "base/CommonSingleton.h"
#include "connection/IConnectionManager.h"
#include "connection/MacHttpRequestDownload.h"
#include "platform/HttpPullStream.h"
#include "platform/ProxyAutoConfig.h"
#include "platform/Reachability.h"

#include <wx/log.h>
#include <wx/stdpaths.h>
#include <wx/thread.h>
#include <wx/utils.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

namespace tessel_test {
namespace {

bool IsOfflineChild()
{
    return std::getenv("TESSEL_OFFLINE_CHILD") != nullptr;
}

class ServerEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        if (!IsOfflineChild())
            LoopbackServer::Get().Start();
    }
    void TearDown() override { LoopbackServer::Get().Stop(); }
};

const bool g_registered = [] {
    ::testing::AddGlobalTestEnvironment(new ServerEnvironment());
    return true;
}();

} // namespace

void RecordingListener::OnDownloading(ConnectionEventType type, uint64_t current, uint64_t total,
                                      ConnectionResult aStatus)
{
    events.push_back({type, current, total, aStatus, wxThread::IsMain()});
    if (onEvent)
        onEvent(events.back());
}

size_t RecordingListener::Count(ConnectionEventType type) const
{
    size_t count = 0;
    for (const ListenerEvent& event : events)
        if (event.type == type)
            ++count;
    return count;
}

ConnectionResult RecordingListener::FinalStatus() const
{
    for (auto it = events.rbegin(); it != events.rend(); ++it)
        if (it->type == DOWNLOAD_FINISHED)
            return it->status;
    return static_cast<ConnectionResult>(-1);
}

void ConnectionTest::SetUp()
{
    TesselTest::SetUp();
    (void)g_registered;
    if (!IsOfflineChild())
    {
        ASSERT_TRUE(Server().Running()) << "the loopback server did not start";
    }
    m_log.reset(new ScopedLogCapture());
    platform::SetPacEvaluatorPath(TESSEL_PAC_EVALUATOR);
    platform::SetReachabilitySourceForTesting([](unsigned& flags) {
        flags = platform::kReachable;
        return true;
    });
    MacHttpRequestDownload::SetIdleTimeoutForTesting(1500000);
    platform::HttpPullStream::SetTrustedCaFileForTesting(Server().CaFile());
}

void ConnectionTest::TearDown()
{
    ConnectionManager::Terminate();
    CommonSingleton<ConnectionManager>::Destroy();
    PumpEvents(10);
    platform::SetReachabilitySourceForTesting(nullptr);
    MacHttpRequestDownload::SetIdleTimeoutForTesting(0);
    platform::HttpPullStream::SetTrustedCaFileForTesting(std::string());
    m_log.reset();
    TesselTest::TearDown();
}

ConnectionManager* ConnectionTest::Manager()
{
    ConnectionManager* manager = CommonSingleton<ConnectionManager>::Instance();
    EXPECT_TRUE(ConnectionManager::Initialize());
    return manager;
}

std::string ConnectionTest::Destination(const std::string& name) const
{
    return std::string(std::getenv("TMPDIR")) + "/downloads/" + name;
}

ConnectionResult ConnectionTest::DownloadAsync(const std::string& url, const std::string& destination,
                                               RecordingListener& listener, uint64_t step, int timeoutMs)
{
    ConnectionManager* manager = Manager();
    listener.AddManager(manager->GetManager());
    const ConnectionResult result = manager->DownloadFile(wxString::FromUTF8(url.c_str()),
                                                          wxString::FromUTF8(destination.c_str()), nullptr, step);
    if (result == CM_OK)
    {
        EXPECT_TRUE(RunEventLoopUntil([&] { return listener.Finished() && !manager->GetManager()->IsDownloading(); },
                                      timeoutMs))
            << "download of " << url << " did not end";
    }
    return result;
}

bool ConnectionTest::WaitUntilIdle(int timeoutMs)
{
    ConnectionManager* manager = CommonSingleton<ConnectionManager>::Instance();
    return RunEventLoopUntil([&] { return !manager->GetManager()->IsDownloading(); }, timeoutMs);
}

std::vector<std::string> ConnectionTest::LogTexts()
{
    wxLog::FlushActive();
    return m_log->Log().Texts();
}

bool ConnectionTest::LogContains(const std::string& text)
{
    return Logged(m_log->Log(), text);
}

bool RunSelfInNamespaces(const char* flags, const std::string& filter,
                         const std::vector<std::pair<std::string, std::string>>& extraEnv, int& status)
{
    const char* probe[] = {"unshare", flags, "true", nullptr};
    if (wxExecute(const_cast<char**>(probe), wxEXEC_SYNC | wxEXEC_NOEVENTS) != 0)
        return false;
    const std::string self = wxStandardPaths::Get().GetExecutablePath().utf8_str().data();
    const std::string filterArgument = "--gtest_filter=" + filter;
    wxExecuteEnv env;
    wxGetEnvMap(&env.env);
    for (const auto& variable : extraEnv)
        env.env[variable.first] = variable.second;
    const char* child[] = {"unshare", flags, self.c_str(), filterArgument.c_str(), nullptr};
    status = static_cast<int>(wxExecute(const_cast<char**>(child), wxEXEC_SYNC | wxEXEC_NOEVENTS, nullptr, &env));
    return true;
}

std::string ReadWholeFile(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream out;
    out << file.rdbuf();
    return out.str();
}

bool FileExists(const std::string& path)
{
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

} // namespace tessel_test
