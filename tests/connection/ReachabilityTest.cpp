// The online test's decision table, and the real answer inside a network namespace
// without any interface.
#include "ConnectionTestSupport.h"

#include "base/CommonSingleton.h"
#include "platform/Reachability.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace tessel_test {
namespace {

using namespace platform;

struct FlagCase
{
    bool readable;
    unsigned flags;
    bool online;
    const char* line;
};

TEST_F(ConnectionTest, OnlineDecisionTable)
{
    const FlagCase cases[] = {
        {false, 0, false, "ConnectionManager::IsOnline: Cannot determine connection status"},
        {true, 0, false, "ConnectionManager::IsOnline: Target host is not reachable"},
        {true, kConnectionRequired, false, "ConnectionManager::IsOnline: Target host is not reachable"},
        {true, kReachable, true, "ConnectionManager::IsOnline: Target host is reachable and no connection is required"},
        {true, kReachable | kConnectionRequired, false, "ConnectionManager::IsOnline: Cannot determine connection status"},
        {true, kReachable | kConnectionRequired | kConnectionOnTraffic, true,
         "ConnectionManager::IsOnline: Connection is on-demand"},
        {true, kReachable | kConnectionRequired | kConnectionOnDemand, true,
         "ConnectionManager::IsOnline: Connection is on-demand"},
        {true, kReachable | kConnectionRequired | kConnectionOnDemand | kInterventionRequired, false,
         "ConnectionManager::IsOnline: Cannot determine connection status"},
    };
    for (const FlagCase& c : cases)
    {
        SetReachabilitySourceForTesting([c](unsigned& flags) {
            flags = c.flags;
            return c.readable;
        });
        for (const char* host : {"", "www.example.invalid", "127.0.0.1"})
        {
            EXPECT_EQ(ConnectionManager::IsOnline(host), c.online) << c.flags << " " << host;
            EXPECT_EQ(CommonSingleton<ConnectionManager>::Instance()->IsHostOnline(host), c.online);
        }
        const std::vector<std::string> lines = LogTexts();
        ASSERT_FALSE(lines.empty());
        EXPECT_NE(lines.back().find(c.line), std::string::npos) << lines.back();
    }
}

TEST_F(ConnectionTest, DownloadFailureWhileOfflineIsNetworkDown)
{
    SetReachabilitySourceForTesting([](unsigned& flags) {
        flags = 0;
        return true;
    });
    RecordingListener listener;
    ASSERT_EQ(DownloadAsync("http://127.0.0.1:" + std::to_string(ClosedPort()) + "/x", Destination("down.bin"),
                          listener),
              CM_OK);
    EXPECT_EQ(listener.FinalStatus(), CM_NETWORK_DOWN);
    EXPECT_TRUE(LogContains("The connection does not appear to be working."));
}

// Runs inside "unshare -rn" (started by the test below): no interface is up, so the
// real routing state says offline and a download ends as network down.
TEST_F(ConnectionTest, OfflineChildInsideNetworkNamespace)
{
    if (!std::getenv("TESSEL_OFFLINE_CHILD"))
        GTEST_SKIP() << "runs only inside the network namespace";
    SetReachabilitySourceForTesting(nullptr);
    EXPECT_FALSE(ConnectionManager::IsOnline(""));
    EXPECT_TRUE(LogContains("ConnectionManager::IsOnline: Target host is not reachable"));
    EXPECT_EQ(Manager()->DownloadFileSync("http://127.0.0.1:8080/file", Destination("offline.bin")), CM_NETWORK_DOWN);
}

TEST_F(ConnectionTest, NetworkDownInsideANamespace)
{
    if (std::getenv("TESSEL_OFFLINE_CHILD"))
        GTEST_SKIP();
    int status = -1;
    if (!RunSelfInNamespaces("-rn", "ConnectionTest.OfflineChildInsideNetworkNamespace",
                             {{"TESSEL_OFFLINE_CHILD", "1"}}, status))
        GTEST_SKIP() << "network namespaces are not permitted here";
    EXPECT_EQ(status, 0);
}

} // namespace
} // namespace tessel_test
