// The system proxy resolver against the loopback server and its proxies.
#include "ConnectionTestSupport.h"

#include "connection/ProxyResolver.h"
#include "connection/ProxyResolverImpl_mac.h"

#include <gtest/gtest.h>

namespace tessel_test {
namespace {

using connection::ProxyCredentials;
using connection::ProxyResolver;
using connection::ProxyResult;

// One row of the resolver table. Settings, url and address are functions because they need the
// server's ports or the fixture's environment, which do not exist yet when the table is filled
// during static initialization.
struct ResolverCase
{
    const char* name;
    std::function<void(IsolatedEnvironment&)> settings; // proxy variables
    std::function<std::string()> url;
    ProxyCredentials credentials;
    // What ResolveProxy returns. It can differ from the address result: a direct connection gives
    // PROXY_OK here and PROXY_DIRECT there, and a 407 without credentials gives
    // PROXY_NEEDS_PROXY_AUTH here and PROXY_FAILED there.
    ProxyResult result;
    ProxyResult addressResult;
    // Null in rows that expect no address. Calling an empty std::function throws, so the test
    // calls it only for PROXY_OK.
    std::function<std::string()> address; // expected address text when addressResult is PROXY_OK
    const char* logLine;
};

LoopbackServer& S()
{
    return LoopbackServer::Get();
}

// Host and port without a scheme. The same text serves as the proxy setting and as the expected
// address, so it must stay in the form that GetProxyAddress produces.
std::string Proxy()
{
    return "127.0.0.1:" + std::to_string(S().ProxyPort());
}

std::string AuthProxy()
{
    return "127.0.0.1:" + std::to_string(S().AuthProxyPort());
}

std::string DigestProxy()
{
    return "127.0.0.1:" + std::to_string(S().DigestProxyPort());
}

// Writes a script that gives the same answer for every address. The answer is pasted into a quoted
// JavaScript string without escaping, so it must not contain double quotes or backslashes. The
// file goes into the document root, which the rows reach under /static/.
void WritePac(const std::string& name, const std::string& answer)
{
    WriteFile(S().DocRoot() + "/" + name, "function FindProxyForURL(url, host) { return \"" + answer + "\"; }");
}

// Four strings in a row are easy to swap: server user and password come first, then those of the
// proxy. The validate flag keeps its default.
ProxyCredentials Credentials(const char* serverUser, const char* serverPass, const char* proxyUser,
                             const char* proxyPass)
{
    ProxyCredentials c;
    c.serverUserName = serverUser;
    c.serverPassword = serverPass;
    c.proxyUserName = proxyUser;
    c.proxyPassword = proxyPass;
    return c;
}

// For rows that set no proxy variables; settings is called without a null check, so a row cannot
// leave it empty.
auto None = [](IsolatedEnvironment&) {};

class ResolveProxyCase : public ConnectionTest, public ::testing::WithParamInterface<ResolverCase>
{
};

TEST_P(ResolveProxyCase, ResolvesAsExpected)
{
    const ResolverCase& c = GetParam();
    // Must run before ResolveProxy, which reads the variables and may fetch a script that this
    // call writes.
    c.settings(Env());
    ProxyResolver resolver;
    // The true asks for a fresh proxy list, so the row's own settings are used.
    EXPECT_EQ(resolver.ResolveProxy(wxString::FromUTF8(c.url().c_str()), true, c.credentials), c.result);
    // A marker value: if PROXY_OK came back without the address being written, the comparison
    // below would fail.
    wxString address = "unchanged";
    EXPECT_EQ(resolver.GetProxyAddress(address), c.addressResult);
    if (c.addressResult == connection::PROXY_OK)
    {
        EXPECT_EQ(std::string(address.utf8_str()), c.address());
    }
    if (c.logLine)
    {
        EXPECT_TRUE(LogContains(c.logLine)) << "missing log line: " << c.logLine;
    }
    // No row may leak a password into the log. The proxy password is searched for as it stands,
    // the server password where a closing quote follows it. Credentials in new rows need these
    // same passwords, or this check does not cover them.
    for (const std::string& line : LogTexts())
    {
        EXPECT_EQ(line.find("psecret"), std::string::npos) << line;
        EXPECT_EQ(line.find("secret\""), std::string::npos) << line;
    }
}

const ResolverCase kResolverCases[] = {
    {"ftp_scheme", None, [] { return std::string("ftp://127.0.0.1/file"); }, {}, connection::PROXY_FAILED,
     connection::PROXY_FAILED, nullptr, nullptr},
    {"direct", None, [] { return S().Url("/data/10"); }, {}, connection::PROXY_OK, connection::PROXY_DIRECT, nullptr,
     "\tTrying direct access"},
    {"http_proxy", [](IsolatedEnvironment& e) { e.Set("http_proxy", Proxy()); }, [] { return S().Url("/data/10"); },
     {}, connection::PROXY_OK, connection::PROXY_OK, Proxy, "\tTrying HTTP proxy"},
    {"https_proxy", [](IsolatedEnvironment& e) { e.Set("HTTPS_PROXY", "http://" + Proxy()); },
     [] { return S().TlsUrl("/data/10"); }, {}, connection::PROXY_OK, connection::PROXY_OK, Proxy,
     "\tTrying HTTPS proxy"},
    {"no_proxy", [](IsolatedEnvironment& e) { e.Set("http_proxy", Proxy()); e.Set("no_proxy", "127.0.0.0/8"); },
     [] { return S().Url("/data/10"); }, {}, connection::PROXY_OK, connection::PROXY_DIRECT, nullptr,
     "\tTrying direct access"},
    {"pac_proxy_then_direct",
     [](IsolatedEnvironment& e) {
         // The proxy is listed first and works, so it must be chosen and the DIRECT after it not
         // reached.
         WritePac("ok.pac", "PROXY " + Proxy() + "; DIRECT");
         e.Set("http_proxy", "pac+" + S().Url("/static/ok.pac"));
     },
     [] { return S().Url("/data/10"); }, {}, connection::PROXY_OK, connection::PROXY_OK, Proxy,
     "0 Trying HTTP proxyType = kCFProxyTypeHTTP"},
    {"pac_local_file",
     [](IsolatedEnvironment& e) {
         // The directory name has a space, while the address below spells it %20, so the file is
         // found only if the path is decoded.
         WriteFile(e.Root() + "/local dir/local.pac",
                   "function FindProxyForURL(url, host) { return \"PROXY " + Proxy() + "\"; }");
         e.Set("http_proxy", "pac+file://" + e.Root() + "/local%20dir/local.pac");
     },
     [] { return S().Url("/data/10"); }, {}, connection::PROXY_OK, connection::PROXY_OK, Proxy,
     "\tTrying HTTP proxy"},
    {"pac_local_file_missing", [](IsolatedEnvironment& e) { e.Set("http_proxy", "pac+file://" + e.Root() + "/none.pac"); },
     [] { return S().Url("/data/10"); }, {}, connection::PROXY_FAILED, connection::PROXY_FAILED, nullptr,
     "Cannot read the proxy auto-configuration file"},
    {"pac_never_returns",
     [](IsolatedEnvironment& e) {
         // The script never ends by itself, so the resolver has to give up on it. Going by the
         // expected log line, this row takes about 5 seconds.
         WriteFile(S().DocRoot() + "/loop.pac", "function FindProxyForURL(url, host) { while (true) {} }");
         e.Set("http_proxy", "pac+" + S().Url("/static/loop.pac"));
     },
     [] { return S().Url("/data/10"); }, {}, connection::PROXY_FAILED, connection::PROXY_FAILED, nullptr,
     "no answer within 5 seconds"},
    {"pac_socks_skipped",
     [](IsolatedEnvironment& e) {
         // The SOCKS entry is skipped as unsupported rather than tried, so the resolver moves on
         // to DIRECT and still succeeds.
         WritePac("socks.pac", "SOCKS 127.0.0.1:1; DIRECT");
         e.Set("http_proxy", "pac+" + S().Url("/static/socks.pac"));
     },
     [] { return S().Url("/data/10"); }, {}, connection::PROXY_OK, connection::PROXY_DIRECT, nullptr,
     "\tSkipping unsupported proxy"},
    {"pac_broken",
     [](IsolatedEnvironment& e) {
         // The function body is cut off after return, which makes the script a syntax error.
         // Unlike in pac_missing, the file itself is served.
         WriteFile(S().DocRoot() + "/broken.pac", "function FindProxyForURL(url, host) { return ");
         e.Set("http_proxy", "pac+" + S().Url("/static/broken.pac"));
     },
     [] { return S().Url("/data/10"); }, {}, connection::PROXY_FAILED, connection::PROXY_FAILED, nullptr,
     "Proxy auto-configuration failed"},
    {"pac_missing", [](IsolatedEnvironment& e) { e.Set("all_proxy", "pac+" + S().Url("/static/none.pac")); },
     [] { return S().Url("/data/10"); }, {}, connection::PROXY_FAILED, connection::PROXY_FAILED, nullptr,
     "HTTP status 404"},
    {"proxy_407_without_credentials", [](IsolatedEnvironment& e) { e.Set("http_proxy", AuthProxy()); },
     [] { return S().Url("/data/10"); }, {}, connection::PROXY_NEEDS_PROXY_AUTH, connection::PROXY_FAILED, nullptr,
     "http response status code: 407"},
    {"proxy_407_with_credentials", [](IsolatedEnvironment& e) { e.Set("http_proxy", AuthProxy()); },
     [] { return S().Url("/data/10"); }, Credentials("", "", "puser", "psecret"), connection::PROXY_OK,
     connection::PROXY_OK, AuthProxy, "http response status code after sending credentials auth: 200"},
    {"proxy_407_wrong_credentials", [](IsolatedEnvironment& e) { e.Set("http_proxy", AuthProxy()); },
     [] { return S().Url("/data/10"); }, Credentials("", "", "puser", "wrong"), connection::PROXY_NEEDS_PROXY_AUTH,
     connection::PROXY_FAILED, nullptr, "http response status code after sending credentials auth: 407"},
    {"proxy_407_digest_with_credentials", [](IsolatedEnvironment& e) { e.Set("http_proxy", DigestProxy()); },
     [] { return S().Url("/data/10"); }, Credentials("", "", "puser", "psecret"), connection::PROXY_OK,
     connection::PROXY_OK, DigestProxy, "http response status code after sending credentials auth: 200"},
    {"connect_407_digest_with_credentials", [](IsolatedEnvironment& e) { e.Set("https_proxy", DigestProxy()); },
     [] { return S().TlsUrl("/data/10"); }, Credentials("", "", "puser", "psecret"), connection::PROXY_OK,
     connection::PROXY_OK, DigestProxy, "http response status code after sending credentials auth: 200"},
    {"connect_407_without_credentials", [](IsolatedEnvironment& e) { e.Set("https_proxy", AuthProxy()); },
     [] { return S().TlsUrl("/data/10"); }, {}, connection::PROXY_NEEDS_PROXY_AUTH, connection::PROXY_FAILED,
     nullptr, "http response status code: 407"},
    {"connect_407_with_credentials", [](IsolatedEnvironment& e) { e.Set("https_proxy", AuthProxy()); },
     [] { return S().TlsUrl("/data/10"); }, Credentials("", "", "puser", "psecret"), connection::PROXY_OK,
     connection::PROXY_OK, AuthProxy, "http response status code after sending credentials auth: 200"},
    {"server_401_without_credentials", None, [] { return S().Url("/auth/basic"); }, {},
     connection::PROXY_NEEDS_SERVER_AUTH, connection::PROXY_FAILED, nullptr, "http response status code: 401"},
    {"server_401_with_credentials", None, [] { return S().Url("/auth/basic"); }, Credentials("user", "secret", "", ""),
     connection::PROXY_OK, connection::PROXY_DIRECT, nullptr,
     "http response status code after sending credentials auth: 200"},
    {"server_401_unknown_scheme", None, [] { return S().Url("/auth/weird"); }, Credentials("user", "secret", "", ""),
     connection::PROXY_NEEDS_SERVER_AUTH, connection::PROXY_FAILED, nullptr,
     "Not enought information for authentcation request"},
    {"candidate_answers_404", None, [] { return S().Url("/status/404"); }, {}, connection::PROXY_FAILED,
     connection::PROXY_FAILED, nullptr, "Failed with error -2129 ... Continue to next proxy"},
    {"candidate_refuses", [](IsolatedEnvironment& e) { e.Set("http_proxy", "127.0.0.1:" + std::to_string(ClosedPort())); },
     [] { return S().Url("/data/10"); }, {}, connection::PROXY_FAILED, connection::PROXY_FAILED, nullptr,
     "Failed with error -4960 ... Continue to next proxy"},
};

// Row names become test names, so they must be unique and hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Settings, ResolveProxyCase, ::testing::ValuesIn(kResolverCases),
                         [](const ::testing::TestParamInfo<ResolverCase>& info) { return info.param.name; });

TEST_F(ConnectionTest, ResolverWithoutValidationDoesNotProbe)
{
    // Nothing listens on this port. With validation the same setting fails, as the
    // candidate_refuses row shows, so PROXY_OK below means that no connection was tried.
    Env().Set("http_proxy", "127.0.0.1:" + std::to_string(ClosedPort()));
    ProxyResolver resolver;
    ProxyCredentials credentials;
    credentials.validate = false;
    EXPECT_EQ(resolver.ResolveProxy(Server().Url("/data/10"), true, credentials), connection::PROXY_OK);
    // Confirms it from the log: this line is written when a candidate is tried, as the http_proxy
    // row expects.
    EXPECT_FALSE(LogContains("Trying HTTP proxy"));
}

TEST_F(ConnectionTest, ResolverKeepsItsListWithoutRefresh)
{
    Env().Set("http_proxy", "127.0.0.1:" + std::to_string(Server().ProxyPort()));
    ProxyResolver resolver;
    // The first call refreshes and so builds the list that the next step depends on.
    ASSERT_EQ(resolver.ResolveProxy(Server().Url("/data/10"), true), connection::PROXY_OK);
    // From here on the environment and the kept list disagree, which lets the results show which
    // of them was used.
    Env().Unset("http_proxy");
    // With false the list from the first call stays, so the proxy is still reported although its
    // variable is gone.
    ASSERT_EQ(resolver.ResolveProxy(Server().Url("/data/10"), false), connection::PROXY_OK);
    wxString address;
    EXPECT_EQ(resolver.GetProxyAddress(address), connection::PROXY_OK) << "the kept list is used again";
    // With true the environment is read again, no proxy is found, and the address result turns to
    // PROXY_DIRECT.
    ASSERT_EQ(resolver.ResolveProxy(Server().Url("/data/10"), true), connection::PROXY_OK);
    EXPECT_EQ(resolver.GetProxyAddress(address), connection::PROXY_DIRECT);
}

TEST_F(ConnectionTest, ProxyAddressDescriptions)
{
    // Called directly with entries made by hand, so these checks need neither proxy variables nor
    // a connection.
    connection::ProxyResolverImpl_mac impl;
    // An entry and what it must become. Port 0 is replaced by a default, so proxy.test with port 0
    // gives proxy.test:8080. An empty host fails even when a port is set. A script entry with an
    // address gives PROXY_OK but writes no proxy address, since the script has yet to be
    // evaluated; without one it fails.
    struct Row
    {
        platform::ProxyType type;
        const char* host;
        int port;
        const char* pac;
        ProxyResult result;
        // The text "unchanged" means that the call must leave the caller's string alone.
        const char* address;
    } rows[] = {
        {platform::ProxyType::None, "", 0, "", connection::PROXY_DIRECT, "unchanged"},
        {platform::ProxyType::HTTP, "proxy.test", 3128, "", connection::PROXY_OK, "proxy.test:3128"},
        {platform::ProxyType::HTTPS, "proxy.test", 0, "", connection::PROXY_OK, "proxy.test:8080"},
        {platform::ProxyType::SOCKS, "socks.test", 1080, "", connection::PROXY_OK, "socks.test:1080"},
        {platform::ProxyType::HTTP, "", 3128, "", connection::PROXY_FAILED, "unchanged"},
        {platform::ProxyType::AutoConfigurationURL, "", 0, "http://pac.test/p.pac", connection::PROXY_OK, "unchanged"},
        {platform::ProxyType::AutoConfigurationURL, "", 0, "", connection::PROXY_FAILED, "unchanged"},
    };
    for (const Row& row : rows)
    {
        platform::ProxyEntry entry;
        entry.type = row.type;
        entry.host = row.host;
        entry.port = row.port;
        entry.pacUrl = row.pac;
        // Set again for each row, so an address written for one row cannot pass for the result of
        // the next.
        wxString address = "unchanged";
        EXPECT_EQ(impl.GetProxyAddressFromDict(entry, address), row.result) << row.host;
        EXPECT_EQ(address, row.address);
    }
}

} // namespace
} // namespace tessel_test
