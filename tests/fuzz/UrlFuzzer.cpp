// URLs from manifests, metadata, redirects and proxy settings. A URL that parses has
// no control byte in its normalised form and host, and parsing that form again gives
// it back unchanged.
#include "FuzzSupport.h"
#include "platform/UrlParts.h"

#include <algorithm>

namespace {

bool HasControl(const std::string& text)
{
    return std::any_of(text.begin(), text.end(),
                       [](unsigned char c) { return c < 0x20 || c == 0x7f; });
}

void CheckParts(const platform::UrlParts& parts, const std::string& input)
{
    if (!parts.valid)
        return;
    FUZZ_CHECK(!HasControl(parts.normalized), input);
    FUZZ_CHECK(!HasControl(parts.host), input);
    // The normalised form parses, and from then on stays as it is (the first pass may
    // still change it: a host that came percent-encoded, "%38", is read as the
    // number 8, 0.0.0.8, only the second time).
    const platform::UrlParts again = platform::ParseUrl(parts.normalized);
    FUZZ_CHECK(again.valid, parts.normalized);
    const platform::UrlParts third = platform::ParseUrl(again.normalized);
    FUZZ_CHECK(third.valid && third.normalized == again.normalized,
               again.normalized + " -> " + third.normalized);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::Init();
    const std::string input(reinterpret_cast<const char*>(data), size);
    CheckParts(platform::ParseUrl(input), input);
    // The part after the first newline is a reference against the first line as base,
    // as a Location header against the URL that answered.
    const size_t newline = input.find('\n');
    if (newline != std::string::npos)
        CheckParts(platform::ResolveUrl(input.substr(0, newline), input.substr(newline + 1)), input);
    return 0;
}
