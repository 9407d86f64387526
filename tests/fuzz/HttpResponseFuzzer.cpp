// HTTP responses as a server sends them: status line, headers, redirects and the body
// read through the pull stream, over a real socket on 127.0.0.1. The input is up to
// four responses separated by a line "~~~~"; the server answers the n-th connection
// with the n-th one and closes it. The stream talks to the server as its proxy, so a
// redirect to any host still arrives here and nothing leaves the machine.
#include "FuzzSupport.h"
#include "platform/HttpPullStream.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

class ScriptedServer
{
public:
    ScriptedServer()
    {
        m_listen = ::socket(AF_INET, SOCK_STREAM, 0);
        int on = 1;
        ::setsockopt(m_listen, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(m_listen, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(m_listen, 16) != 0 ||
            ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            fuzz::Fail("no loopback socket");
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] { Serve(); });
    }

    int Port() const { return m_port; }

    void Script(std::vector<std::string> responses)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_responses = std::move(responses);
        m_next = 0;
    }

private:
    // Runs for the life of the process (the fuzzer ends it with exit).
    void Serve()
    {
        for (;;)
        {
            const int client = ::accept(m_listen, nullptr, nullptr);
            if (client < 0)
                continue;
            ReadRequest(client);
            std::string response;
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                if (m_next < m_responses.size())
                    response = m_responses[m_next++];
            }
            for (size_t sent = 0; sent < response.size();)
            {
                const ssize_t n = ::send(client, response.data() + sent, response.size() - sent,
                                         MSG_NOSIGNAL);
                if (n <= 0)
                    break;
                sent += static_cast<size_t>(n);
            }
            ::shutdown(client, SHUT_WR);
            ::close(client);
        }
    }

    // Until the end of the request headers, a short pause or 64 KiB.
    static void ReadRequest(int client)
    {
        std::string request;
        char buffer[4096];
        while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536)
        {
            pollfd wait{client, POLLIN, 0};
            if (::poll(&wait, 1, 300) <= 0)
                return;
            const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
            if (n <= 0)
                return;
            request.append(buffer, static_cast<size_t>(n));
        }
    }

    int m_listen = -1;
    int m_port = 0;
    std::thread m_thread;
    std::mutex m_mutex;
    std::vector<std::string> m_responses;
    size_t m_next = 0;
};

ScriptedServer& Server()
{
    static ScriptedServer* server = new ScriptedServer(); // lives until exit
    return *server;
}

std::vector<std::string> Split(const std::string& input)
{
    static const std::string separator = "\n~~~~\n";
    std::vector<std::string> parts;
    size_t start = 0;
    while (parts.size() < 3)
    {
        const size_t at = input.find(separator, start);
        if (at == std::string::npos)
            break;
        parts.push_back(input.substr(start, at - start));
        start = at + separator.size();
    }
    parts.push_back(input.substr(start));
    return parts;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::Init();
    ScriptedServer& server = Server();
    server.Script(Split(std::string(reinterpret_cast<const char*>(data), size)));

    platform::HttpMessage message;
    message.url = "http://packages.fuzz.invalid/dir/package.tar.gz";
    message.headers = {{"Accept", "*/*"}, {"User-Agent", "fuzz"}};
    platform::HttpPullStream stream(message);
    platform::ProxyEntry proxy;
    proxy.type = platform::ProxyType::HTTP;
    proxy.scheme = "http";
    proxy.host = "127.0.0.1";
    proxy.port = server.Port();
    stream.SetProxy(proxy);
    stream.SetAutoRedirect(true);
    platform::HttpStreamLimits limits;
    limits.openTimeoutMs = 2000;
    limits.readTimeoutMs = 1000;
    stream.SetLimits(limits);

    if (stream.Open())
    {
        stream.GetResponseStatusCode();
        for (const char* name : {"Content-Length", "Location", "Content-Type", "WWW-Authenticate", ""})
            stream.GetResponseHeader(name);
        stream.GetOfferedAuthMethods(false);
        stream.GetOfferedAuthMethods(true);
        char buffer[65536];
        size_t total = 0;
        for (int round = 0; round < 1000 && total < (8u << 20); ++round)
        {
            stream.HasBytesAvailable();
            const long n = stream.Read(buffer, sizeof buffer);
            if (n <= 0)
                break;
            FUZZ_CHECK(static_cast<size_t>(n) <= sizeof buffer, "read beyond the buffer");
            total += static_cast<size_t>(n);
        }
    }
    stream.HasError();
    stream.GetError();
    stream.Close();
    return 0;
}
