/*
 * Splits and resolves URLs with libcurl's URL parser. ParseUrl and ResolveUrl screen the input,
 * load it into a handle and let Describe read the parts back; each refusal returns a default
 * UrlParts, never a half-filled one.
 */
#include "platform/UrlParts.h"

#include "platform/CurlGlobal.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <memory>

namespace platform {
namespace {

struct UrlDeleter
{
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
using UrlHandle = std::unique_ptr<CURLU, UrlDeleter>;

// The text belongs to libcurl and must go back through curl_free, so it is copied first. A missing
// part and a failed read both give an empty string.
std::string GetPart(CURLU* url, CURLUPart part)
{
    char* text = nullptr;
    if (curl_url_get(url, part, &text, 0) != CURLUE_OK || !text)
        return std::string();
    std::string out(text);
    curl_free(text);
    return out;
}

bool HasControlCharacters(const std::string& text)
{
    return std::any_of(text.begin(), text.end(),
                       [](unsigned char c) { return c < 0x20 || c == 0x7f; });
}

UrlParts Describe(CURLU* url)
{
    UrlParts parts;
    parts.normalized = GetPart(url, CURLUPART_URL);
    parts.scheme = GetPart(url, CURLUPART_SCHEME);
    // Lower case lets callers such as CopyProxiesForUrl compare the scheme directly.
    std::transform(parts.scheme.begin(), parts.scheme.end(), parts.scheme.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    parts.host = GetPart(url, CURLUPART_HOST);
    const std::string port = GetPart(url, CURLUPART_PORT);
    parts.port = port.empty() ? -1 : std::atoi(port.c_str());
    // The host may carry percent-encoded control bytes that come out decoded.
    if (HasControlCharacters(parts.host) || HasControlCharacters(parts.normalized))
        return UrlParts();
    parts.valid = !parts.normalized.empty() && !parts.scheme.empty();
    return parts;
}

} // namespace

UrlParts ParseUrl(const std::string& utf8Url)
{
    EnsureCurlInitialized();
    if (utf8Url.empty() || HasControlCharacters(utf8Url))
        return UrlParts();
    // "http:///x" has no authority; the client would read the path as the host.
    const size_t authority = utf8Url.find("://");
    if (authority != std::string::npos && utf8Url.compare(authority + 3, 1, "/") == 0)
        return UrlParts();
    UrlHandle url(curl_url());
    if (!url)
        return UrlParts();
    // Non-ASCII and spaces in the path are percent-encoded rather than refused; the
    // scheme must be given (no guessing of "http://").
    if (curl_url_set(url.get(), CURLUPART_URL, utf8Url.c_str(),
                     CURLU_NON_SUPPORT_SCHEME | CURLU_URLENCODE) != CURLUE_OK)
        return UrlParts();
    // Schemes libcurl cannot transfer are accepted too, so a valid result does not mean http or
    // https.
    return Describe(url.get());
}

UrlParts ResolveUrl(const std::string& base, const std::string& reference)
{
    EnsureCurlInitialized();
    if (HasControlCharacters(reference))
        return UrlParts();
    UrlHandle url(curl_url());
    if (!url || curl_url_set(url.get(), CURLUPART_URL, base.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
        return UrlParts();
    if (curl_url_set(url.get(), CURLUPART_URL, reference.c_str(),
                     CURLU_NON_SUPPORT_SCHEME | CURLU_URLENCODE) != CURLUE_OK)
        return UrlParts();
    return Describe(url.get());
}

} // namespace platform
