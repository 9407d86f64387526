/*
 * Runs a python3 script as a child process and gives tests its addresses, its logs and a few
 * helpers. Start makes a work directory, spawns the script with pipes on stdin and stdout, and
 * reads one JSON line with the ports and paths. The address builders and log readers depend on
 * those fields, so Start must succeed first. Stop ends the child and removes the directory.
 */
#include "LoopbackServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <regex>
#include <vector>

extern char** environ;

#ifndef TESSEL_LOOPBACK_SERVER
#error "TESSEL_LOOPBACK_SERVER must name the server script"
#endif

namespace tessel_test {
namespace {

// A pattern search, not a JSON parser: it needs exactly one space after the colon. The quotes
// around the key keep "proxy" from matching inside "authproxy". A missing key gives 0.
int NumberField(const std::string& json, const std::string& key)
{
    std::smatch match;
    if (std::regex_search(json, match, std::regex("\"" + key + "\": (\\d+)")))
        return std::atoi(match[1].str().c_str());
    return 0;
}

std::string TextField(const std::string& json, const std::string& key)
{
    std::smatch match;
    if (std::regex_search(json, match, std::regex("\"" + key + "\": \"([^\"]*)\"")))
        return match[1].str();
    return std::string();
}

} // namespace

LoopbackServer& LoopbackServer::Get()
{
    static LoopbackServer server;
    return server;
}

bool LoopbackServer::Start(bool withTls)
{
    if (m_pid > 0)
        return true;
    // A writable array, because mkdtemp replaces the six X characters in place.
    char pattern[] = "/tmp/tessel-loopback-XXXXXX";
    if (!mkdtemp(pattern))
        return false;
    m_workdir = pattern;
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0)
        return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    // The child must not hold the write end of its own stdin, or it would not see end of file when
    // the parent closes it.
    posix_spawn_file_actions_addclose(&actions, in[1]);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::vector<std::string> args = {"python3", TESSEL_LOOPBACK_SERVER, m_workdir};
    if (!withTls)
        args.push_back("--no-tls");
    // These pointers refer to the strings in args, so args must be complete before this point.
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    const int rc = posix_spawnp(&m_pid, "python3", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent drops the child's ends. With out[1] still open here, the read loop below would
    // hang if the script died before printing its line.
    close(in[0]);
    close(out[1]);
    if (rc != 0)
    {
        // A failed spawn may leave the pid unspecified, and Running and Stop test it.
        m_pid = -1;
        close(in[1]);
        close(out[0]);
        return false;
    }
    m_stdin = in[1];
    // Keeps processes started later from inheriting the pipe and holding it open after Stop closes
    // it.
    fcntl(m_stdin, F_SETFD, FD_CLOEXEC);
    std::string line;
    char c = 0;
    // Blocks until the script prints its line or exits.
    while (read(out[0], &c, 1) == 1 && c != '\n')
        line.push_back(c);
    close(out[0]);
    m_http = NumberField(line, "http");
    m_tls = NumberField(line, "tls");
    m_proxy = NumberField(line, "proxy");
    m_authProxy = NumberField(line, "authproxy");
    m_digestProxy = NumberField(line, "digestproxy");
    m_ca = TextField(line, "ca");
    m_docroot = TextField(line, "docroot");
    if (m_http == 0)
    {
        Stop();
        return false;
    }
    return true;
}

void LoopbackServer::Stop()
{
    if (m_pid > 0)
    {
        close(m_stdin);
        kill(m_pid, SIGTERM);
        waitpid(m_pid, nullptr, 0);
        m_pid = -1;
    }
    // Outside the pid check, so a directory left by a failed spawn is removed too.
    if (!m_workdir.empty())
    {
        const std::string dir = m_workdir;
        pid_t pid = -1;
        std::vector<std::string> args = {"rm", "-rf", "--", dir};
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        if (posix_spawnp(&pid, "rm", nullptr, nullptr, argv.data(), environ) == 0)
            waitpid(pid, nullptr, 0);
        m_workdir.clear();
    }
}

std::string LoopbackServer::Url(const std::string& path) const
{
    return "http://127.0.0.1:" + std::to_string(m_http) + path;
}

std::string LoopbackServer::TlsUrl(const std::string& path) const
{
    return "https://127.0.0.1:" + std::to_string(m_tls) + path;
}

std::string LoopbackServer::RequestHeaders(const std::string& path) const
{
    return SimpleGet(m_http, "/_log?path=" + path);
}

std::string LoopbackServer::ProxyLog() const
{
    return SimpleGet(m_http, "/_proxylog");
}

void LoopbackServer::ClearProxyLog() const
{
    SimpleGet(m_http, "/_proxylog?clear=1");
}

std::string SimpleGet(int port, const std::string& path)
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
    {
        if (fd >= 0)
            close(fd);
        return std::string();
    }
    // Connection: close lets the read loop below run to end of file without parsing a length.
    const std::string request = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
    if (write(fd, request.data(), request.size()) != static_cast<ssize_t>(request.size()))
    {
        close(fd);
        return std::string();
    }
    std::string response;
    char buffer[4096];
    ssize_t got = 0;
    while ((got = read(fd, buffer, sizeof buffer)) > 0)
        response.append(buffer, static_cast<size_t>(got));
    close(fd);
    const size_t body = response.find("\r\n\r\n");
    return body == std::string::npos ? std::string() : response.substr(body + 4);
}

int ClosedPort()
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // Port 0 in the zeroed address makes the kernel pick a free port, which getsockname reports.
    // Nothing ever listens on it, so connecting is refused.
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    close(fd);
    return ntohs(address.sin_port);
}

std::string DataPattern(size_t size, size_t offset)
{
    std::string out(size, '\0');
    // The block restarts at 65536, which is not a multiple of 251: position 65535 gives 24 and
    // position 65536 gives 0.
    for (size_t i = 0; i < size; ++i)
        out[i] = static_cast<char>(((offset + i) % 65536) % 251);
    return out;
}

} // namespace tessel_test
