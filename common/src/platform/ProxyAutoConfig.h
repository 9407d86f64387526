#pragma once

#include "platform/HttpPullStream.h"
#include "platform/ProxySettings.h"

#include <string>
#include <vector>

namespace platform {

struct PacResult
{
    bool ok = false;
    bool timedOut = false;
    bool cancelled = false;
    long errorCode = 0;
    std::string error;
    std::vector<ProxyEntry> proxies; // in the script's order
};

// Fetches the script at pacUrl (directly, within the limits' open and read bounds)
// and evaluates FindProxyForURL for the target URL. A script that cannot be fetched,
// parsed or run is a failure, never a direct connection.
PacResult ExecuteProxyAutoConfig(const std::string& pacUrl, const std::string& targetUrl,
                                 const HttpStreamLimits& limits);

// Turns a FindProxyForURL answer ("PROXY a:1; DIRECT") into candidates.
std::vector<ProxyEntry> ParsePacAnswer(const std::string& answer, bool httpsTarget);

} // namespace platform
