// A name server that never answers must not hold the main thread after a cancel, a
// time-out or at exit. Runs inside "unshare -rmn": loopback up, a stub on port 53
// that reads nothing back, and a private resolv.conf naming it.
#include "ConnectionTestSupport.h"

#include "base/CommonSingleton.h"
#include "connection/IConnectionManager.h"
#include "connection/MacHttpRequestDownload.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tessel_test {
namespace {

using Clock = std::chrono::steady_clock;

long long MsSince(Clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

bool BringLoopbackUp()
{
    const int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ifreq request{};
    std::strcpy(request.ifr_name, "lo");
    bool ok = s >= 0 && ::ioctl(s, SIOCGIFFLAGS, &request) == 0;
    request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP | IFF_RUNNING);
    ok = ok && ::ioctl(s, SIOCSIFFLAGS, &request) == 0;
    if (s >= 0)
        ::close(s);
    return ok;
}

// Bound, never read: every query goes unanswered until the resolver gives up.
int SilentNameServer()
{
    const int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(53);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (s >= 0 && ::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0)
        return s;
    if (s >= 0)
        ::close(s);
    return -1;
}

const char* const kUrl = "http://silent-dns.tessel.test/package.tar.gz";

TEST_F(ConnectionTest, SilentNameServerChild)
{
    if (!std::getenv("TESSEL_SILENT_DNS_CHILD"))
        GTEST_SKIP() << "runs only inside the namespace";
    ASSERT_TRUE(BringLoopbackUp());
    const int stub = SilentNameServer();
    ASSERT_GE(stub, 0);
    // The system resolver alone would wait about 8 s here (4 s, two attempts).
    const std::string conf = std::string(std::getenv("TMPDIR")) + "/resolv.conf";
    ASSERT_TRUE(WriteFile(conf, "nameserver 127.0.0.1\noptions timeout:4 attempts:2\n"));
    ASSERT_EQ(::mount(conf.c_str(), "/etc/resolv.conf", nullptr, MS_BIND, nullptr), 0) << std::strerror(errno);

    const auto generous = std::chrono::milliseconds(3000);
    {
        SCOPED_TRACE("cancel");
        MacHttpRequestDownload::SetIdleTimeoutForTesting(20000000);
        ConnectionManager* manager = Manager();
        RecordingListener listener;
        listener.AddManager(manager->GetManager());
        ASSERT_EQ(manager->DownloadFile(kUrl, Destination("cancel.bin"), nullptr, 0), CM_OK);
        PumpEvents(300);
        const Clock::time_point start = Clock::now();
        EXPECT_EQ(manager->CancelDownload(), CM_OK);
        EXPECT_TRUE(RunEventLoopUntil([&] { return listener.Finished() && !manager->GetManager()->IsDownloading(); },
                                      30000));
        const long long ms = MsSince(start);
        std::cout << "silent name server: cancel to idle " << ms << " ms" << std::endl;
        EXPECT_LT(std::chrono::milliseconds(ms), generous);
        EXPECT_EQ(listener.FinalStatus(), CM_CANCELLED);
    }
    {
        SCOPED_TRACE("time-out");
        MacHttpRequestDownload::SetIdleTimeoutForTesting(1000000);
        RecordingListener listener;
        const Clock::time_point start = Clock::now();
        ASSERT_EQ(DownloadAsync(kUrl, Destination("timeout.bin"), listener), CM_OK);
        const long long ms = MsSince(start);
        std::cout << "silent name server: 1 s time-out to idle " << ms << " ms" << std::endl;
        EXPECT_LT(std::chrono::milliseconds(ms), generous + std::chrono::milliseconds(1000));
        EXPECT_EQ(listener.FinalStatus(), CM_TIMED_OUT);
    }
    {
        SCOPED_TRACE("exit");
        MacHttpRequestDownload::SetIdleTimeoutForTesting(20000000);
        ConnectionManager* manager = Manager();
        ASSERT_EQ(manager->DownloadFile(kUrl, Destination("exit.bin"), nullptr, 0), CM_OK);
        PumpEvents(300);
        const Clock::time_point start = Clock::now();
        // What the exit hook and the process-exit teardown do.
        ConnectionManager::Terminate();
        CommonSingleton<ConnectionManager>::Destroy();
        const long long ms = MsSince(start);
        std::cout << "silent name server: exit teardown " << ms << " ms" << std::endl;
        EXPECT_LT(std::chrono::milliseconds(ms), generous);
    }
    ::close(stub);
}

TEST_F(ConnectionTest, SilentNameServerNeverHoldsTheMainThread)
{
    if (std::getenv("TESSEL_SILENT_DNS_CHILD"))
        GTEST_SKIP();
    int status = -1;
    if (!RunSelfInNamespaces("-rmn", "ConnectionTest.SilentNameServerChild",
                             {{"TESSEL_OFFLINE_CHILD", "1"}, {"TESSEL_SILENT_DNS_CHILD", "1"}}, status))
        GTEST_SKIP() << "user, mount and network namespaces are not permitted here";
    EXPECT_EQ(status, 0);
}

} // namespace
} // namespace tessel_test
