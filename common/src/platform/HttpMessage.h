#pragma once

#include <string>
#include <utility>
#include <vector>

namespace platform {

// Authentication methods offered in a challenge (bit set).
enum HttpAuthMethod : unsigned
{
    kAuthBasic = 1u << 0,
    kAuthDigest = 1u << 1,
    kAuthNtlm = 1u << 2,
    kAuthNegotiate = 1u << 3,
};

// Credentials answering a server (401) or proxy (407) challenge.
struct HttpCredentials
{
    std::string user;
    std::string password;
    std::string domain;
    unsigned methods = 0; // 0: none set
};

// An HTTP/1.1 request: method, URL (UTF-8, normalised), body, and the headers to send
// in this order and no others (apart from Host and what authentication needs).
struct HttpMessage
{
    std::string url;
    std::string method = "GET";
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
    HttpCredentials serverCredentials;
    HttpCredentials proxyCredentials;
};

} // namespace platform
