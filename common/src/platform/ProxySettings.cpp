/*
 * Chooses the proxy for a URL from the environment and writes it as the text libcurl takes.
 * ReadSystemProxySettings takes a snapshot of the variables, CopyProxiesForUrl picks the value for
 * the URL's scheme, applies the no_proxy list and parses the value through ParseProxyAddress, and
 * CurlProxyString turns the resulting entry back into text. User and password are held decoded in
 * between: decoded once on parsing, encoded once on writing. An auto-configuration value is only
 * passed on as an entry, not evaluated.
 */
#include "platform/ProxySettings.h"

#include "platform/UrlParts.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <sstream>

namespace platform {
namespace {

std::string Env(const char* name)
{
    const char* value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

// A variable that is set but empty counts as unset, so an empty https_proxy still lets HTTPS_PROXY
// apply.
std::string FirstOf(const char* lower, const char* upper)
{
    std::string value = Env(lower);
    return value.empty() ? Env(upper) : value;
}

std::string Lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

std::string Trim(const std::string& text)
{
    const size_t begin = text.find_first_not_of(" \t");
    if (begin == std::string::npos)
        return std::string();
    const size_t end = text.find_last_not_of(" \t");
    return text.substr(begin, end - begin + 1);
}

// False unless both sides are dotted IPv4, so a name that begins with a digit falls through to the
// name tests in HostMatchesNoProxy.
bool MatchesCidr(const std::string& host, const std::string& pattern)
{
    const size_t slash = pattern.find('/');
    in_addr hostAddr{}, netAddr{};
    if (inet_pton(AF_INET, host.c_str(), &hostAddr) != 1)
        return false;
    const std::string net = pattern.substr(0, slash);
    if (inet_pton(AF_INET, net.c_str(), &netAddr) != 1)
        return false;
    int bits = 32;
    if (slash != std::string::npos)
    {
        bits = std::atoi(pattern.c_str() + slash + 1);
        if (bits < 0 || bits > 32)
            return false;
    }
    const uint32_t mask = bits == 0 ? 0 : htonl(0xffffffffu << (32 - bits));
    return (hostAddr.s_addr & mask) == (netAddr.s_addr & mask);
}

std::string PercentDecode(const std::string& text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i)
    {
        // A '%' without two hex digits after it is kept as it is: "a%40b" gives "a@b", but "50%"
        // stays "50%".
        if (text[i] == '%' && i + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(text[i + 2])))
        {
            out.push_back(static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16)));
            i += 2;
        }
        else
            out.push_back(text[i]);
    }
    return out;
}

std::string PercentEncode(const std::string& text)
{
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text)
    {
        // Everything else is encoded so that an '@', ':' or '/' in a password cannot be taken for
        // a delimiter of the proxy text: "p@s" becomes "p%40s".
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~')
            out.push_back(static_cast<char>(c));
        else
        {
            out.push_back('%');
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 15]);
        }
    }
    return out;
}

} // namespace

ProxySettings ReadSystemProxySettings()
{
    ProxySettings settings;
    // HTTP_PROXY is not consulted, because CGI servers fill that name from a request's Proxy
    // header.
    settings.httpProxy = Env("http_proxy");
    settings.httpsProxy = FirstOf("https_proxy", "HTTPS_PROXY");
    settings.allProxy = FirstOf("all_proxy", "ALL_PROXY");
    settings.noProxy = FirstOf("no_proxy", "NO_PROXY");
    return settings;
}

const char* ProxyTypeName(ProxyType type)
{
    switch (type)
    {
    case ProxyType::None:
        return "kCFProxyTypeNone";
    case ProxyType::HTTP:
        return "kCFProxyTypeHTTP";
    case ProxyType::HTTPS:
        return "kCFProxyTypeHTTPS";
    case ProxyType::SOCKS:
        return "kCFProxyTypeSOCKS";
    case ProxyType::FTP:
        return "kCFProxyTypeFTP";
    case ProxyType::AutoConfigurationURL:
        return "kCFProxyTypeAutoConfigurationURL";
    }
    return "";
}

bool HostMatchesNoProxy(const std::string& rawHost, const std::string& noProxy)
{
    std::string host = Lower(rawHost);
    if (host.size() > 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    std::stringstream list(noProxy);
    std::string item;
    while (std::getline(list, item, ','))
    {
        std::string pattern = Lower(Trim(item));
        if (pattern.empty())
            continue;
        if (pattern == "*")
            return true;
        if (std::isdigit(static_cast<unsigned char>(pattern.front())) && MatchesCidr(host, pattern))
            return true;
        if (pattern.front() == '.')
            pattern.erase(0, 1);
        if (host == pattern)
            return true;
        if (host.size() > pattern.size() && host.compare(host.size() - pattern.size(), pattern.size(), pattern) == 0 &&
            host[host.size() - pattern.size() - 1] == '.')
            return true;
    }
    return false;
}

bool ParseProxyAddress(const std::string& rawAddress, ProxyType typeForUrl, ProxyEntry& entry)
{
    const std::string address = Trim(rawAddress);
    if (address.empty())
        return false;
    std::string withScheme = address;
    if (address.find("://") == std::string::npos)
        withScheme = "http://" + address;
    const size_t schemeEnd = withScheme.find("://");
    std::string scheme = Lower(withScheme.substr(0, schemeEnd));
    if (scheme.empty() || !std::all_of(scheme.begin(), scheme.end(), [](unsigned char c) {
            return std::isalnum(c) || c == '+' || c == '-' || c == '.';
        }))
        return false;
    std::string rest = withScheme.substr(schemeEnd + 3);
    const size_t pathStart = rest.find('/');
    if (pathStart != std::string::npos)
        rest.erase(pathStart);
    // The entry is filled as parsing goes on, so a later false return can leave a user, password
    // or port in it. Callers must reset it before using it after a failure.
    entry = ProxyEntry();
    // The last '@' ends the user information, so "u:p@x@host" gives the password "p@x" and the
    // host "host".
    const size_t at = rest.rfind('@');
    if (at != std::string::npos)
    {
        const std::string userInfo = rest.substr(0, at);
        rest.erase(0, at + 1);
        const size_t colon = userInfo.find(':');
        entry.user = PercentDecode(userInfo.substr(0, colon));
        if (colon != std::string::npos)
            entry.password = PercentDecode(userInfo.substr(colon + 1));
    }
    std::string host = rest;
    size_t portStart = std::string::npos;
    if (!rest.empty() && rest.front() == '[')
    {
        const size_t close = rest.find(']');
        if (close == std::string::npos)
            return false;
        host = rest.substr(0, close + 1);
        // In "[::1]:3128" the bracket closes at index 4 and the port starts at 6. The host keeps
        // its brackets.
        if (close + 1 < rest.size() && rest[close + 1] == ':')
            portStart = close + 2;
    }
    else if (rest.find(':') != std::string::npos)
    {
        portStart = rest.find(':') + 1;
        host = rest.substr(0, portStart - 1);
    }
    // A host with white space or control bytes (a PAC answer can carry any) would end
    // up in the proxy text handed to the client.
    if (host.empty() || std::any_of(host.begin(), host.end(), [](unsigned char c) {
            return c <= 0x20 || c == 0x7f;
        }))
        return false;
    if (portStart != std::string::npos)
    {
        const std::string port = rest.substr(portStart);
        // Five digits at most keep atoi within range. Port 0 is refused below because 0 in an
        // entry means that none was given.
        if (port.empty() || port.size() > 5 || !std::all_of(port.begin(), port.end(), ::isdigit))
            return false;
        entry.port = std::atoi(port.c_str());
        if (entry.port <= 0 || entry.port > 65535)
            return false;
    }
    entry.host = host;
    entry.scheme = scheme;
    if (scheme.compare(0, 5, "socks") == 0)
        entry.type = ProxyType::SOCKS;
    else if (scheme == "http" || scheme == "https")
        entry.type = typeForUrl;
    else
        return false;
    return true;
}

std::vector<ProxyEntry> CopyProxiesForUrl(const ProxySettings& settings, const std::string& url)
{
    const UrlParts parts = ParseUrl(url);
    ProxyEntry direct;
    if (!parts.valid)
        return {direct};
    std::string value;
    ProxyType type = ProxyType::HTTP;
    if (parts.scheme == "https")
    {
        value = settings.httpsProxy;
        type = ProxyType::HTTPS;
    }
    else if (parts.scheme == "http")
        value = settings.httpProxy;
    // A value of blanks is not empty yet, so it keeps allProxy from applying and becomes a direct
    // entry after the trim.
    if (value.empty())
        value = settings.allProxy;
    value = Trim(value);
    if (value.empty() || HostMatchesNoProxy(parts.host, settings.noProxy))
        return {direct};
    if (value.compare(0, 4, "pac+") == 0)
    {
        ProxyEntry pac;
        pac.type = ProxyType::AutoConfigurationURL;
        pac.pacUrl = value.substr(4);
        return {pac};
    }
    ProxyEntry entry;
    if (!ParseProxyAddress(value, type, entry))
    {
        // An unusable setting is a candidate that cannot be tried, never a silent
        // direct connection.
        entry = ProxyEntry();
        entry.type = type;
        entry.scheme = "http";
    }
    return {entry};
}

// An entry without a host also gives "", as do the unusable candidate and the script entry from
// CopyProxiesForUrl. Only the type tells those from direct access.
std::string CurlProxyString(const ProxyEntry& entry)
{
    if (entry.type == ProxyType::None || entry.host.empty())
        return std::string();
    std::string text = (entry.scheme.empty() ? std::string("http") : entry.scheme) + "://";
    if (!entry.user.empty())
    {
        text += PercentEncode(entry.user);
        if (!entry.password.empty())
            text += ":" + PercentEncode(entry.password);
        text += "@";
    }
    text += entry.host + ":" + std::to_string(entry.port ? entry.port : 8080);
    return text;
}

} // namespace platform
