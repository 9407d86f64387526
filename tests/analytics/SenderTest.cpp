// The hit sender against a real loopback server: the request it makes, the success
// rule, bad URLs, and the proxy looked up per server.
#include "AnalyticsTestSupport.h"
#include "HitServer.h"

#include "analytics/AnalyticsHttpSender.h"
#include "connection/ProxyResult.h"

#include <gtest/gtest.h>

#include "WxTestSupport.h"

#include <wx/app.h>
#include <wx/timer.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>

using namespace analytics;
using tessel_test::HitServer;

namespace {

class SenderTest : public AnalyticsTest
{
protected:
    void SetUp() override
    {
        AnalyticsTest::SetUp();
        ASSERT_TRUE(m_server.Start());
    }

    // Proxy checks are the requests without a query.
    static size_t Checks(const HitServer& server)
    {
        return server.Requests().size() - server.Hits().size();
    }

    HitServer m_server;
};

const char* const kQuery = "/__utm.gif?utmwv=4.7.2&utme=5(a%20b*c*0.6.5)&utmcc=__utma%3d999.1%3b&gaq=1";

} // namespace

TEST_F(SenderTest, HitIsAPlainGetWithUserAgentAndContentType)
{
    AnalyticsHttpSender sender;
    sender.SetUserAgent("GoogleAnalytics/1.0 (Linux 6.1; U; 6.1 64 bit; en-GB)");
    ASSERT_TRUE(sender.Send(m_server.Url(kQuery)));

    const std::vector<HitServer::Request> hits = m_server.Hits();
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].line, std::string("GET ") + kQuery + " HTTP/1.1");
    EXPECT_EQ(hits[0].Header("User-Agent"), "GoogleAnalytics/1.0 (Linux 6.1; U; 6.1 64 bit; en-GB)");
    EXPECT_EQ(hits[0].Header("Content-type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(hits[0].Header("Host"), "127.0.0.1:" + std::to_string(m_server.Port()));
    EXPECT_FALSE(hits[0].HasHeader("Proxy-Connection"));
}

TEST_F(SenderTest, EmptyUserAgentSendsTheTrackerName)
{
    AnalyticsHttpSender sender;
    ASSERT_TRUE(sender.Send(m_server.Url(kQuery)));
    ASSERT_EQ(m_server.Hits().size(), 1u);
    EXPECT_EQ(m_server.Hits()[0].Header("User-Agent"), "Google Analytics Tracker");
}

TEST_F(SenderTest, SuccessNeedsAWholeNonEmptyBody)
{
    const struct
    {
        HitServer::Reply reply;
        bool sent;
        const char* name;
    } cases[] = {
        {HitServer::Reply::Gif, true, "image"},
        {HitServer::Reply::EmptyBody, false, "empty body"},
        {HitServer::Reply::NotFound, false, "404"},
        {HitServer::Reply::ShortBody, false, "body shorter than announced"},
    };
    for (const auto& c : cases)
    {
        m_server.SetReply(c.reply);
        m_server.Clear();
        AnalyticsHttpSender sender;
        EXPECT_EQ(sender.Send(m_server.Url(kQuery)), c.sent) << c.name;
        // One attempt, never repeated.
        EXPECT_EQ(m_server.Hits().size(), 1u) << c.name;
    }
}

TEST_F(SenderTest, UrlsWithoutSchemeServerOrHttpAreRefused)
{
    AnalyticsHttpSender sender;
    for (const char* url : {"", "not a url", "/__utm.gif?x=1", "127.0.0.1/__utm.gif?x=1",
                            "gopher://127.0.0.1:1/__utm.gif?x=1", "https://127.0.0.1:1/__utm.gif?x=1"})
        EXPECT_FALSE(sender.Send(url)) << url;
    EXPECT_TRUE(m_server.Requests().empty());
    // A refused URL leaves the sender usable.
    EXPECT_TRUE(sender.Send(m_server.Url(kQuery)));
}

TEST_F(SenderTest, ProxyIsLookedUpForTheFirstHitAndWhenTheServerChanges)
{
    HitServer other;
    ASSERT_TRUE(other.Start());
    AnalyticsHttpSender sender;
    EXPECT_EQ(sender.GetLastProxyResult(), -1);

    ASSERT_TRUE(sender.Send(m_server.Url(kQuery)));
    // The check of the system settings went to the hit's own server and port.
    EXPECT_EQ(Checks(m_server), 1u);
    EXPECT_EQ(sender.GetLastProxyResult(), connection::PROXY_DIRECT);
    ASSERT_EQ(m_server.Requests().size(), 2u);
    EXPECT_EQ(m_server.Requests()[0].Target(), "/__utm.gif");

    ASSERT_TRUE(sender.Send(m_server.Url(kQuery)));
    EXPECT_EQ(Checks(m_server), 1u);
    EXPECT_EQ(m_server.Hits().size(), 2u);

    // Same host, other port: the server name is what counts.
    ASSERT_TRUE(sender.Send(other.Url(kQuery)));
    EXPECT_EQ(Checks(other), 0u);

    ASSERT_TRUE(sender.Send("http://localhost:" + std::to_string(other.Port()) + kQuery));
    EXPECT_EQ(Checks(other), 1u);
    EXPECT_EQ(other.Hits().size(), 2u);
}

TEST_F(SenderTest, HitGoesThroughTheSystemProxy)
{
    HitServer proxy;
    ASSERT_TRUE(proxy.Start());
    Env().Set("http_proxy", "http://127.0.0.1:" + std::to_string(proxy.Port()));

    AnalyticsHttpSender sender;
    ASSERT_TRUE(sender.Send(m_server.Url(kQuery)));
    EXPECT_EQ(sender.GetLastProxyResult(), connection::PROXY_OK);
    EXPECT_TRUE(m_server.Requests().empty());
    const std::vector<HitServer::Request> hits = proxy.Hits();
    ASSERT_EQ(hits.size(), 1u);
    // The absolute URL keeps the target's port.
    EXPECT_EQ(hits[0].line, "GET " + m_server.Url(kQuery) + " HTTP/1.1");
    EXPECT_EQ(hits[0].Header("Content-type"), "application/x-www-form-urlencoded");

    // The proxy stays for later hits to the same server.
    ASSERT_TRUE(sender.Send(m_server.Url(kQuery)));
    EXPECT_EQ(proxy.Hits().size(), 2u);
    EXPECT_TRUE(m_server.Requests().empty());
}

TEST_F(SenderTest, EnvironmentProxyIsNotTakenBehindTheResolversBack)
{
    // The resolver reads the lower-case variable only; the upper-case one is ignored
    // for plain HTTP, and the toolkit must not pick it up by itself either.
    HitServer proxy;
    ASSERT_TRUE(proxy.Start());
    Env().Set("HTTP_PROXY", "127.0.0.1:" + std::to_string(proxy.Port()));
    AnalyticsHttpSender sender;
    ASSERT_TRUE(sender.Send(m_server.Url(kQuery)));
    EXPECT_EQ(m_server.Hits().size(), 1u);
}

namespace {

// A listener on 127.0.0.1 that never accepts: the kernel completes the connection and
// takes the request, and no answer ever comes.
class SilentListener
{
public:
    SilentListener()
    {
        m_fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && listen(m_fd, 16) == 0 &&
            getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
            m_port = ntohs(address.sin_port);
    }
    ~SilentListener() { close(m_fd); }
    int Port() const { return m_port; }

private:
    int m_fd = -1;
    int m_port = 0;
};

class TickCounter : public wxTimer
{
public:
    void Notify() override { ++ticks; }
    int ticks = 0;
};

} // namespace

TEST_F(SenderTest, SilentServerEndsTheHitWithinItsBoundWithoutDispatchingEvents)
{
    SilentListener silent;
    ASSERT_NE(silent.Port(), 0);
    const std::string silentUrl = "http://127.0.0.1:" + std::to_string(silent.Port()) + kQuery;
    // An ordinary server, reached through the proxy setting of each case.
    HitServer proxy;
    ASSERT_TRUE(proxy.Start());
    const std::string loopingPac = Env().Root() + "/loop.pac";
    ASSERT_TRUE(tessel_test::WriteFile(loopingPac, "function FindProxyForURL(url, host) { while (true) {} }"));
    const struct
    {
        const char* name;
        std::string httpProxy;
        std::string url;
    } cases[] = {
        {"direct", "", silentUrl},
        {"silent_proxy", "http://127.0.0.1:" + std::to_string(silent.Port()), proxy.Url(kQuery)},
        {"pac_never_returns", "pac+file://" + loopingPac, proxy.Url(kQuery)},
    };
    for (const auto& c : cases)
    {
        Env().Set("http_proxy", c.httpProxy);
        AnalyticsHttpSender sender;
        TickCounter timer;
        bool sent = false;
        bool finished = false;
        int ticksInSend = -1;
        std::chrono::steady_clock::duration took{};
        // From inside the running event loop, as the installer sends its hits.
        wxTheApp->CallAfter([&] {
            timer.Start(10);
            const auto start = std::chrono::steady_clock::now();
            sent = sender.Send(c.url);
            took = std::chrono::steady_clock::now() - start;
            ticksInSend = timer.ticks;
            timer.Stop();
            finished = true;
        });
        ASSERT_TRUE(tessel_test::RunEventLoopUntil([&] { return finished; }, 120000)) << c.name;
        // A failed look-up means a direct hit, which may still find a moment left.
        if (c.httpProxy.empty())
        {
            EXPECT_FALSE(sent) << c.name;
        }
        EXPECT_EQ(ticksInSend, 0) << c.name << ": the event loop ran inside Send";
        std::printf("%s: hit to a silent server ended after %lld ms\n", c.name,
                    static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));
        EXPECT_LT(took, std::chrono::milliseconds(AnalyticsHttpSender::kTimeoutMs + 3000)) << c.name;
    }
}
