#pragma once

#include <string>
#include <vector>

namespace platform {

// The system's proxy settings: the environment variables as curl reads them. A value
// "pac+<url>" names a proxy auto-configuration script.
struct ProxySettings
{
    std::string httpProxy;  // http_proxy (lower case only, as curl)
    std::string httpsProxy; // https_proxy, HTTPS_PROXY
    std::string allProxy;   // all_proxy, ALL_PROXY
    std::string noProxy;    // no_proxy, NO_PROXY
};

ProxySettings ReadSystemProxySettings();

enum class ProxyType
{
    None,
    HTTP,
    HTTPS,
    SOCKS,
    FTP,
    AutoConfigurationURL
};

// Name of a proxy type as the log shows it.
const char* ProxyTypeName(ProxyType type);

// One candidate for reaching a URL.
struct ProxyEntry
{
    ProxyType type = ProxyType::None;
    std::string scheme; // how to talk to the proxy: http, https, socks4, socks5h, ...
    std::string host;
    int port = 0; // 0 when the setting gives none
    std::string user;
    std::string password;
    std::string pacUrl; // AutoConfigurationURL only
};

// The candidates for a URL under the settings, in order (at least one entry; a direct
// entry when no proxy applies).
std::vector<ProxyEntry> CopyProxiesForUrl(const ProxySettings& settings, const std::string& url);

// Whether the host is excluded from proxying by a no_proxy list ("*", names and
// domain suffixes, IPv4 addresses and CIDR blocks).
bool HostMatchesNoProxy(const std::string& host, const std::string& noProxy);

// Parses a proxy address such as "http://user:pw@host:3128", "host:8080" or
// "socks5://host"; the type says what kind of URL it serves.
bool ParseProxyAddress(const std::string& address, ProxyType typeForUrl, ProxyEntry& entry);

// The proxy text libcurl takes for an entry ("" for direct access). Port 8080 when
// the entry has none, as the address description uses.
std::string CurlProxyString(const ProxyEntry& entry);

} // namespace platform
