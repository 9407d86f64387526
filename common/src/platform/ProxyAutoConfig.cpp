#include "platform/ProxyAutoConfig.h"

#include "platform/UrlParts.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <pacparser.h>

#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <sstream>

namespace platform {
namespace {

constexpr size_t kMaxScriptSize = 1u << 20;
constexpr long kScriptFetchFailed = 1;
constexpr long kScriptEvaluationFailed = 2;

// The evaluator has one global engine: every use goes through this lock.
std::mutex g_pacLock;
std::string* g_pacErrors = nullptr;

int CollectPacError(const char* format, va_list args)
{
    char text[512];
    const int length = std::vsnprintf(text, sizeof text, format, args);
    if (g_pacErrors)
        g_pacErrors->append(text);
    return length;
}

// The address myIpAddress() reports, taken from the interfaces so that the script
// never makes the evaluator look up the host name.
std::string LocalIpv4Address()
{
    std::string address = "127.0.0.1";
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return address;
    for (ifaddrs* it = list; it; it = it->ifa_next)
    {
        if (!it->ifa_addr || it->ifa_addr->sa_family != AF_INET || (it->ifa_flags & IFF_LOOPBACK) ||
            !(it->ifa_flags & IFF_UP))
            continue;
        char text[INET_ADDRSTRLEN] = {};
        const auto* in = reinterpret_cast<const sockaddr_in*>(it->ifa_addr);
        if (inet_ntop(AF_INET, &in->sin_addr, text, sizeof text))
        {
            address = text;
            break;
        }
    }
    freeifaddrs(list);
    return address;
}

std::string Trim(const std::string& text)
{
    const size_t begin = text.find_first_not_of(" \t\r\n");
    if (begin == std::string::npos)
        return std::string();
    return text.substr(begin, text.find_last_not_of(" \t\r\n") - begin + 1);
}

bool FetchScript(const std::string& pacUrl, const HttpStreamLimits& limits, PacResult& result, std::string& script)
{
    const UrlParts url = ParseUrl(pacUrl);
    if (!url.valid || (url.scheme != "http" && url.scheme != "https"))
    {
        result.errorCode = kScriptFetchFailed;
        result.error = "The proxy auto-configuration URL is not usable";
        return false;
    }
    HttpMessage message;
    message.url = url.normalized;
    message.headers = {{"User-Agent", "Tessel Installer"}};
    HttpPullStream stream(message);
    stream.SetProxy(ProxyEntry());
    stream.SetAutoRedirect(true);
    stream.SetLimits(limits);
    auto fail = [&](const std::string& why) {
        result.errorCode = kScriptFetchFailed;
        result.error = why;
        result.timedOut = stream.TimedOut();
        result.cancelled = stream.Cancelled();
        return false;
    };
    if (!stream.Open())
        return fail("Cannot fetch the proxy auto-configuration script: " + stream.GetError().failureReason);
    const long status = stream.GetResponseStatusCode();
    if (status < 200 || status > 299)
        return fail("Cannot fetch the proxy auto-configuration script: HTTP status " + std::to_string(status));
    char piece[16384];
    for (;;)
    {
        const long got = stream.Read(piece, sizeof piece);
        if (got == 0)
            break;
        if (got < 0)
            return fail("Cannot fetch the proxy auto-configuration script: " + stream.GetError().failureReason);
        script.append(piece, static_cast<size_t>(got));
        if (script.size() > kMaxScriptSize)
            return fail("The proxy auto-configuration script is too large");
    }
    return true;
}

} // namespace

std::vector<ProxyEntry> ParsePacAnswer(const std::string& answer, bool httpsTarget)
{
    std::vector<ProxyEntry> entries;
    std::stringstream items(answer);
    std::string item;
    while (std::getline(items, item, ';'))
    {
        item = Trim(item);
        if (item.empty())
            continue;
        const size_t space = item.find_first_of(" \t");
        std::string keyword = item.substr(0, space);
        for (char& c : keyword)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        const std::string address = space == std::string::npos ? std::string() : Trim(item.substr(space));
        if (keyword == "DIRECT")
        {
            entries.push_back(ProxyEntry());
            continue;
        }
        std::string scheme;
        if (keyword == "PROXY" || keyword == "HTTP")
            scheme = "http";
        else if (keyword == "HTTPS")
            scheme = "https";
        else if (keyword == "SOCKS" || keyword == "SOCKS4")
            scheme = "socks4";
        else if (keyword == "SOCKS5")
            scheme = "socks5";
        else
            continue;
        ProxyEntry entry;
        if (address.empty() || address.find("://") != std::string::npos ||
            !ParseProxyAddress(scheme + "://" + address, httpsTarget ? ProxyType::HTTPS : ProxyType::HTTP, entry))
            continue;
        entries.push_back(entry);
    }
    return entries;
}

PacResult ExecuteProxyAutoConfig(const std::string& pacUrl, const std::string& targetUrl,
                                 const HttpStreamLimits& limits)
{
    PacResult result;
    std::string script;
    if (!FetchScript(pacUrl, limits, result, script))
        return result;
    const UrlParts target = ParseUrl(targetUrl);
    if (!target.valid)
    {
        result.errorCode = kScriptEvaluationFailed;
        result.error = "The target URL is not usable";
        return result;
    }
    std::string answer;
    std::string errors;
    {
        std::lock_guard<std::mutex> lock(g_pacLock);
        g_pacErrors = &errors;
        pacparser_set_error_printer(&CollectPacError);
        bool ok = pacparser_init() != 0;
        if (ok)
        {
            const std::string myIp = LocalIpv4Address();
            pacparser_setmyip(myIp.c_str());
            ok = pacparser_parse_pac_string(script.c_str()) != 0;
        }
        if (ok)
        {
            const char* found = pacparser_find_proxy(target.normalized.c_str(), target.host.c_str());
            if (found)
                answer = found;
            else
                ok = false;
        }
        pacparser_cleanup();
        g_pacErrors = nullptr;
        if (!ok)
        {
            result.errorCode = kScriptEvaluationFailed;
            result.error = "The proxy auto-configuration script failed: " + Trim(errors);
            return result;
        }
    }
    result.proxies = ParsePacAnswer(answer, target.scheme == "https");
    if (result.proxies.empty())
    {
        result.errorCode = kScriptEvaluationFailed;
        result.error = "The proxy auto-configuration script returned no usable entry";
        return result;
    }
    result.ok = true;
    return result;
}

} // namespace platform
