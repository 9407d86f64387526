#pragma once

#include <string>
#include <sys/types.h>

namespace tessel_test {

// The loopback test server (a python3 script beside this file), started once per
// test program on 127.0.0.1 with ephemeral ports: plain HTTP, TLS with a CA made at
// start, an open forwarding proxy and one that wants Basic credentials.
class LoopbackServer
{
public:
    static LoopbackServer& Get();

    bool Start(bool withTls = true);
    void Stop();
    bool Running() const { return m_pid > 0; }

    std::string Url(const std::string& path) const;    // http://127.0.0.1:port + path
    std::string TlsUrl(const std::string& path) const; // https://127.0.0.1:port + path
    int HttpPort() const { return m_http; }
    int ProxyPort() const { return m_proxy; }
    int AuthProxyPort() const { return m_authProxy; }       // Basic
    int DigestProxyPort() const { return m_digestProxy; }   // Digest
    const std::string& CaFile() const { return m_ca; }
    const std::string& DocRoot() const { return m_docroot; }

    // The request header lines the server last saw for a path.
    std::string RequestHeaders(const std::string& path) const;
    // What the proxies have seen (JSON), and clearing it.
    std::string ProxyLog() const;
    void ClearProxyLog() const;

private:
    pid_t m_pid = -1;
    int m_stdin = -1;
    std::string m_workdir;
    int m_http = 0;
    int m_tls = 0;
    int m_proxy = 0;
    int m_authProxy = 0;
    int m_digestProxy = 0;
    std::string m_ca;
    std::string m_docroot;
};

// A plain GET over a loopback socket, without any of the code under test.
std::string SimpleGet(int port, const std::string& path);

// A loopback port on which nothing listens.
int ClosedPort();

// The bytes the server sends for /data/<n>, from the given offset.
std::string DataPattern(size_t size, size_t offset = 0);

} // namespace tessel_test
