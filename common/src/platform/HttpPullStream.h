#pragma once

#include "platform/HttpMessage.h"
#include "platform/ProxySettings.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform {

// Stream states, numbered as the callers log and compare them.
enum class HttpStreamStatus
{
    NotOpen = 0,
    Opening = 1,
    Open = 2,
    AtEnd = 5,
    Closed = 6,
    Error = 7
};

// Error domains of a stream error.
enum class HttpErrorDomain
{
    None = 0,
    Posix = 1,
    Transfer = 2 // the HTTP client's own error codes
};

struct HttpStreamError
{
    HttpErrorDomain domain = HttpErrorDomain::None;
    long code = 0;
    std::string description;
    std::string failureReason;
};

// How long a wait of a stream may go without progress: 30.001 s, the download's
// idle bound.
constexpr long kHttpIdleTimeoutMs = 30001;

// Bounds and the cancel test for the waits of a stream.
struct HttpStreamLimits
{
    long openTimeoutMs = kHttpIdleTimeoutMs; // lookup, connect, handshake and headers: per proxy candidate and redirect leg
    long readTimeoutMs = kHttpIdleTimeoutMs; // a blocking read without data
    std::function<bool()> cancelled; // checked while waiting; may be empty
};

// One HTTP exchange read as a pull stream: open (request sent, response headers in),
// bytes available, bounded wait for bytes, read, close, status, headers, error.
class HttpPullStream
{
public:
    explicit HttpPullStream(const HttpMessage& message);
    ~HttpPullStream();

    HttpPullStream(const HttpPullStream&) = delete;
    HttpPullStream& operator=(const HttpPullStream&) = delete;

    // Proxy choice before Open: the system settings (resolved for the URL when the
    // stream opens, a PAC script included) or one explicit candidate.
    void SetProxySettings(const ProxySettings& settings);
    void SetProxy(const ProxyEntry& entry);
    void SetAutoRedirect(bool on);
    void SetLimits(const HttpStreamLimits& limits);

    // Sends the request and waits (bounded, cancellable) for the response headers.
    bool Open();
    HttpStreamStatus GetStatus() const;

    // True when a read will not wait long: data buffered, the end or an error.
    bool HasBytesAvailable();
    // Waits up to the time given for data (or the end, or an error).
    bool WaitForBytes(long milliseconds);
    // >0 bytes read, 0 at the end, <0 on error. Waits for data within the read bound.
    long Read(char* buffer, size_t size);
    void Close();
    // Frees the transfer (sockets, client handles) and keeps its outcome readable:
    // status, headers and error stay. Lets the worker that ran it do the teardown.
    void ReleaseTransfer();

    bool HasResponseHeader() const;
    long GetResponseStatusCode() const;
    std::optional<std::string> GetResponseHeader(const std::string& name) const;
    // Methods offered by the response's challenge (WWW- or Proxy-Authenticate). A
    // refused proxy tunnel carries no headers; it reports every method.
    unsigned GetOfferedAuthMethods(bool proxy) const;

    bool HasError() const;
    const HttpStreamError& GetError() const;
    bool TimedOut() const;
    bool Cancelled() const;

    // Test-only: a CA file that verification trusts (nullptr/empty: the system's).
    static void SetTrustedCaFileForTesting(const std::string& path);

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace platform
