// Proxy settings from the environment: the candidates per URL, no_proxy matching and
// the reading of a PAC script's answer.
#include "TestEnvironment.h"
#include "platform/ProxyAutoConfig.h"
#include "platform/ProxySettings.h"

#include <gtest/gtest.h>

namespace tessel_test {
namespace {

using namespace platform;

std::string Describe(const std::vector<ProxyEntry>& entries)
{
    std::string out;
    for (const ProxyEntry& e : entries)
    {
        if (!out.empty())
            out += " ";
        out += std::string(ProxyTypeName(e.type)) + "(" + e.scheme + "," + e.host + "," + std::to_string(e.port) +
               (e.user.empty() ? "" : "," + e.user + ":" + e.password) + (e.pacUrl.empty() ? "" : "," + e.pacUrl) +
               ")";
    }
    return out;
}

TEST(ProxySettings, CandidatesForAUrl)
{
    struct Row
    {
        ProxySettings settings;
        const char* url;
        const char* expected;
    } rows[] = {
        {{}, "http://host.test/a", "kCFProxyTypeNone(,,0)"},
        {{"proxy.test:3128", "", "", ""}, "http://host.test/a", "kCFProxyTypeHTTP(http,proxy.test,3128)"},
        {{"proxy.test:3128", "", "", ""}, "https://host.test/a", "kCFProxyTypeNone(,,0)"},
        {{"", "http://sp.test:8443", "", ""}, "https://host.test/a", "kCFProxyTypeHTTPS(http,sp.test,8443)"},
        {{"", "", "socks5h://s.test:1080", ""}, "http://host.test/a", "kCFProxyTypeSOCKS(socks5h,s.test,1080)"},
        {{"", "", "http://all.test", ""}, "https://host.test/a", "kCFProxyTypeHTTPS(http,all.test,0)"},
        {{"http://u%40x:p%3Aw@proxy.test:81/", "", "", ""}, "http://host.test/",
         "kCFProxyTypeHTTP(http,proxy.test,81,u@x:p:w)"},
        {{"pac+http://pac.test/proxy.pac", "", "", ""}, "http://host.test/",
         "kCFProxyTypeAutoConfigurationURL(,,0,http://pac.test/proxy.pac)"},
        {{"proxy.test:3128", "", "", "host.test"}, "http://host.test/a", "kCFProxyTypeNone(,,0)"},
        {{"proxy.test:3128", "", "", ".test"}, "http://sub.host.test/a", "kCFProxyTypeNone(,,0)"},
        {{"proxy.test:3128", "", "", "other.test"}, "http://host.test/a", "kCFProxyTypeHTTP(http,proxy.test,3128)"},
        {{"proxy.test:3128", "", "", "*"}, "http://host.test/a", "kCFProxyTypeNone(,,0)"},
        {{"proxy.test:3128", "", "", "10.0.0.0/8"}, "http://10.2.3.4/a", "kCFProxyTypeNone(,,0)"},
        {{"proxy.test:99999", "", "", ""}, "http://host.test/a", "kCFProxyTypeHTTP(http,,0)"},
        {{"so\rcks://p.test:1", "", "", ""}, "http://host.test/a", "kCFProxyTypeHTTP(http,,0)"},
        {{"p\n.test:1", "", "", ""}, "http://host.test/a", "kCFProxyTypeHTTP(http,,0)"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(Describe(CopyProxiesForUrl(row.settings, row.url)), row.expected) << row.url;
}

TEST(ProxySettings, ReadFromTheEnvironmentAsCurlDoes)
{
    IsolatedEnvironment env;
    env.Set("HTTP_PROXY", "upper.test:1"); // ignored, as curl ignores it
    env.Set("HTTPS_PROXY", "secure.test:2");
    env.Set("ALL_PROXY", "all.test:3");
    env.Set("NO_PROXY", "local.test");
    const ProxySettings settings = ReadSystemProxySettings();
    EXPECT_EQ(settings.httpProxy, "");
    EXPECT_EQ(settings.httpsProxy, "secure.test:2");
    EXPECT_EQ(settings.allProxy, "all.test:3");
    EXPECT_EQ(settings.noProxy, "local.test");
    env.Set("https_proxy", "lower.test:4");
    EXPECT_EQ(ReadSystemProxySettings().httpsProxy, "lower.test:4");
}

TEST(ProxySettings, PacAnswers)
{
    struct Row
    {
        const char* answer;
        bool https;
        const char* expected;
    } rows[] = {
        {"DIRECT", false, "kCFProxyTypeNone(,,0)"},
        {"PROXY p.test:8080; DIRECT", false, "kCFProxyTypeHTTP(http,p.test,8080) kCFProxyTypeNone(,,0)"},
        {"PROXY p.test:8080", true, "kCFProxyTypeHTTPS(http,p.test,8080)"},
        {"HTTPS tls.test:443", false, "kCFProxyTypeHTTP(https,tls.test,443)"},
        {"SOCKS s.test:1080; SOCKS5 t.test:1081", false,
         "kCFProxyTypeSOCKS(socks4,s.test,1080) kCFProxyTypeSOCKS(socks5,t.test,1081)"},
        {"proxy  p.test:1 ;  direct ", false, "kCFProxyTypeHTTP(http,p.test,1) kCFProxyTypeNone(,,0)"},
        {"BOGUS x:1; PROXY http://x:1; PROXY", false, ""},
        {"PROXY a\nb:1; PROXY c\rd:2; PROXY e\x7f:3; PROXY f\tg:4; PROXY ok:5", false,
         "kCFProxyTypeHTTP(http,ok,5)"},
        {"", false, ""},
    };
    for (const Row& row : rows)
        EXPECT_EQ(Describe(ParsePacAnswer(row.answer, row.https)), row.expected) << row.answer;
}

} // namespace
} // namespace tessel_test
