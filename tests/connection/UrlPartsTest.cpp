// URLs taken apart and normalised for a request line: what is accepted, what is
// refused, and how references resolve.
#include "platform/UrlParts.h"

#include <gtest/gtest.h>

namespace {

using platform::ParseUrl;
using platform::ResolveUrl;

TEST(UrlParts, ParseAcceptsAndNormalises)
{
    const struct
    {
        const char* url;
        const char* normalized;
        const char* host;
        int port;
    } rows[] = {
        {"http://example.com/a b", "http://example.com/a%20b", "example.com", -1},
        {"HTTPS://Example.com:8443/x?q=1", "https://Example.com:8443/x?q=1", "Example.com", 8443},
        {"http://127.0.0.1:81/p%41", "http://127.0.0.1:81/p%41", "127.0.0.1", 81},
    };
    for (const auto& r : rows)
    {
        const platform::UrlParts parts = ParseUrl(r.url);
        ASSERT_TRUE(parts.valid) << r.url;
        EXPECT_EQ(parts.normalized, r.normalized) << r.url;
        EXPECT_EQ(parts.host, r.host) << r.url;
        EXPECT_EQ(parts.port, r.port) << r.url;
    }
}

// Control bytes are refused wherever they stand, raw or percent-encoded in the host,
// where they would come out decoded.
TEST(UrlParts, ControlBytesAreRefused)
{
    for (const char* url :
         {"http://exa\x7fmple.com/", "http://exa\nmple.com/", "http://example.com/a\tb",
          "http://exa%7Fmple.com/", "http://exa%7fmple.com/", "http://exa%0Ample.com/",
          "http://exa%00mple.com/", "http://exa%1Fmple.com/", "http:///path", "", "example.com/x"})
    {
        const platform::UrlParts parts = ParseUrl(url);
        EXPECT_FALSE(parts.valid) << url << " gave " << parts.normalized;
    }
    EXPECT_FALSE(ResolveUrl("http://example.com/a", "http://exa%7Fmple.com/").valid);
    EXPECT_FALSE(ResolveUrl("http://example.com/a", "//exa%01mple.com/").valid);
}

TEST(UrlParts, ReferencesResolveAgainstTheBase)
{
    EXPECT_EQ(ResolveUrl("http://example.com/a/b", "c").normalized, "http://example.com/a/c");
    EXPECT_EQ(ResolveUrl("http://example.com/a/b", "/d").normalized, "http://example.com/d");
    EXPECT_EQ(ResolveUrl("http://example.com/a", "https://other.org/").normalized,
              "https://other.org/");
}

} // namespace
