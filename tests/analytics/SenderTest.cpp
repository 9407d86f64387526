// The hit sender against a real loopback server: the request it makes, the success
// rule, bad URLs, and the proxy looked up per server.
#include "AnalyticsTestSupport.h"
#include "HitServer.h"

#include "analytics/AnalyticsHttpSender.h"
#include "connection/ProxyResult.h"

#include <gtest/gtest.h>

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
    EXPECT_EQ(hits[0].line, std::string("GET ") + kQuery + " HTTP/1.0");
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
    EXPECT_EQ(hits[0].line, "GET " + m_server.Url(kQuery) + " HTTP/1.0");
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
    EXPECT_TRUE(proxy.Requests().empty());
}
