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

// Bound of one script evaluation; the evaluator is killed when it passes.
constexpr long kPacEvaluationTimeoutMs = 5000;

// Fetches the script at pacUrl (http or https directly, within the limits' open and
// read bounds, or a local file:///path) and evaluates FindProxyForURL for the target
// URL in the bundle's evaluator program, killed after kPacEvaluationTimeoutMs or as
// soon as the limits' cancel test says stop. A script that cannot be fetched, parsed
// or run in time is a failure, never a direct connection.
PacResult ExecuteProxyAutoConfig(const std::string& pacUrl, const std::string& targetUrl,
                                 const HttpStreamLimits& limits);

// The evaluator program: Contents/MacOS/tessel-pac-eval of the main bundle, unless a
// path was set here (programs that do not run from a bundle: tests).
void SetPacEvaluatorPath(const std::string& path);
std::string GetPacEvaluatorPath();

// Turns a FindProxyForURL answer ("PROXY a:1; DIRECT") into candidates.
std::vector<ProxyEntry> ParsePacAnswer(const std::string& answer, bool httpsTarget);

} // namespace platform
