#pragma once

#include <string>

namespace platform {

// A URL taken apart. Text is UTF-8; the normalised form percent-encodes what a
// request line cannot carry (spaces, non-ASCII bytes).
struct UrlParts
{
    bool valid = false;
    std::string normalized;
    std::string scheme; // lower case
    std::string host;
    int port = -1; // -1 when the URL gives none
};

// Parses an absolute URL given as UTF-8 bytes.
UrlParts ParseUrl(const std::string& utf8Url);

// Resolves a (possibly relative) reference such as a Location header against a base.
UrlParts ResolveUrl(const std::string& base, const std::string& reference);

} // namespace platform
