// Proxy settings from the environment and the answers of a PAC script. Input lines:
// http_proxy, https_proxy, all_proxy, no_proxy, the target URL, then the PAC answer.
#include "FuzzSupport.h"
#include "platform/ProxyAutoConfig.h"
#include "platform/ProxySettings.h"

#include <sstream>

namespace {

void CheckEntries(const std::vector<platform::ProxyEntry>& entries, const std::string& input)
{
    for (const platform::ProxyEntry& entry : entries)
    {
        FUZZ_CHECK(entry.port >= 0 && entry.port <= 65535, input);
        const std::string text = platform::CurlProxyString(entry);
        FUZZ_CHECK(text.find_first_of("\r\n") == std::string::npos, input);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::Init();
    const std::string input(reinterpret_cast<const char*>(data), size);
    std::istringstream lines(input);
    std::string field[6];
    for (std::string& f : field)
        std::getline(lines, f);
    std::string rest((std::istreambuf_iterator<char>(lines)), std::istreambuf_iterator<char>());
    field[5] += rest;

    platform::ProxySettings settings;
    settings.httpProxy = field[0];
    settings.httpsProxy = field[1];
    settings.allProxy = field[2];
    settings.noProxy = field[3];
    const std::vector<platform::ProxyEntry> candidates = platform::CopyProxiesForUrl(settings, field[4]);
    FUZZ_CHECK(!candidates.empty(), input);
    CheckEntries(candidates, input);

    platform::HostMatchesNoProxy(field[4], field[3]);
    platform::ProxyEntry entry;
    if (platform::ParseProxyAddress(field[0], platform::ProxyType::HTTP, entry))
        CheckEntries({entry}, input);

    CheckEntries(platform::ParsePacAnswer(field[5], false), input);
    CheckEntries(platform::ParsePacAnswer(field[5], true), input);
    return 0;
}
