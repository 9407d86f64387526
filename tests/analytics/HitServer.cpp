/*
 * Runs an HTTP responder on the loopback address for tests. Start binds a port and launches one
 * thread, where Serve takes connections one at a time and Handle reads the request head, records
 * it and sends the configured reply. The record is guarded by a mutex and handed out as copies,
 * while the reply kind and the stop flag are atomics, so a test can change or read them while the
 * thread runs. Stop ends the thread before it closes the listening socket.
 */
#include "HitServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>

namespace tessel_test {
namespace {

// The smallest transparent GIF, as the collection endpoint answers.
const unsigned char kGif[] = {0x47, 0x49, 0x46, 0x38, 0x39, 0x61, 0x01, 0x00, 0x01, 0x00, 0x80,
                              0x00, 0x00, 0xff, 0xff, 0xff, 0x00, 0x00, 0x00, 0x21, 0xf9, 0x04,
                              0x01, 0x00, 0x00, 0x00, 0x00, 0x2c, 0x00, 0x00, 0x00, 0x00, 0x01,
                              0x00, 0x01, 0x00, 0x00, 0x02, 0x02, 0x44, 0x01, 0x00, 0x3b};

std::string Lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

void SendAll(int fd, const std::string& bytes)
{
    size_t sent = 0;
    while (sent < bytes.size())
    {
        // send may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a connection
        // closed by the client into an error return; without it SIGPIPE could end the whole test
        // process.
        const ssize_t n = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            return;
        sent += static_cast<size_t>(n);
    }
}

// Reads up to the end of the request head, waiting at most a few seconds in all.
std::string ReadHead(int fd)
{
    std::string head;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536)
    {
        // The time left is worked out anew in each round, so a client that sends a few bytes at a
        // time cannot stretch the total beyond the deadline.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            break;
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left.count())) <= 0)
            break;
        char buffer[4096];
        const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0)
            break;
        head.append(buffer, static_cast<size_t>(n));
    }
    return head;
}

} // namespace

std::string HitServer::Request::Header(const std::string& name) const
{
    // The colon is part of the comparison, so "Host" does not match a header called "Hostname".
    // For "Host: x" the prefix is 5 characters long and the value starts at index 6, after the
    // space.
    const std::string wanted = Lower(name) + ":";
    for (const std::string& header : headers)
        if (Lower(header.substr(0, wanted.size())) == wanted)
        {
            const size_t start = header.find_first_not_of(' ', wanted.size());
            return start == std::string::npos ? std::string() : header.substr(start);
        }
    return std::string();
}

bool HitServer::Request::HasHeader(const std::string& name) const
{
    const std::string wanted = Lower(name) + ":";
    return std::any_of(headers.begin(), headers.end(), [&](const std::string& header) {
        return Lower(header.substr(0, wanted.size())) == wanted;
    });
}

std::string HitServer::Request::Target() const
{
    const size_t first = line.find(' ');
    const size_t second = line.find(' ', first + 1);
    if (first == std::string::npos)
        return std::string();
    // For "GET /x HTTP/1.1" the spaces are at 3 and 6, so this takes 2 characters from index 4,
    // "/x". Without a second space the rest of the line is the target.
    return line.substr(first + 1, second == std::string::npos ? std::string::npos : second - first - 1);
}

HitServer::HitServer() = default;

HitServer::~HitServer()
{
    Stop();
}

bool HitServer::Start()
{
    m_listen = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_listen < 0)
        return false;
    // The zeroed address leaves the port at 0, which asks the kernel for a free one; getsockname
    // then reads back the port really bound.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (bind(m_listen, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(m_listen, 16) != 0 ||
        getsockname(m_listen, reinterpret_cast<sockaddr*>(&address), &length) != 0)
    {
        close(m_listen);
        m_listen = -1;
        return false;
    }
    m_port = ntohs(address.sin_port);
    // Cleared before the thread starts, or a server started again after Stop would leave its loop
    // at once.
    m_stop = false;
    m_thread = std::thread([this] { Serve(); });
    return true;
}

void HitServer::Stop()
{
    m_stop = true;
    // The join comes before the close because Serve is still polling this descriptor. A second
    // call, such as the destructor's after an explicit Stop, finds no joinable thread and a
    // descriptor of -1 and does nothing.
    if (m_thread.joinable())
        m_thread.join();
    if (m_listen >= 0)
        close(m_listen);
    m_listen = -1;
}

std::string HitServer::Url(const std::string& pathAndQuery) const
{
    return "http://127.0.0.1:" + std::to_string(m_port) + pathAndQuery;
}

std::vector<HitServer::Request> HitServer::Requests() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_requests;
}

std::vector<HitServer::Request> HitServer::Hits() const
{
    std::vector<Request> hits;
    // Requests() returns a copy and has released the mutex by then. Taking the lock here as well
    // would deadlock, since std::mutex is not recursive.
    for (const Request& request : Requests())
        if (request.Target().find('?') != std::string::npos)
            hits.push_back(request);
    return hits;
}

void HitServer::Clear()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_requests.clear();
}

void HitServer::Serve()
{
    while (!m_stop)
    {
        pollfd p{m_listen, POLLIN, 0};
        // The 50 ms limit lets the loop look at m_stop even when no client connects.
        if (poll(&p, 1, 50) <= 0)
            continue;
        const int client = accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0)
            continue;
        Handle(client);
        close(client);
    }
}

void HitServer::Handle(int client)
{
    const std::string head = ReadHead(client);
    Request request;
    size_t start = 0;
    const size_t end = head.find("\r\n\r\n");
    while (start < end)
    {
        const size_t eol = head.find("\r\n", start);
        const std::string line = head.substr(start, eol - start);
        if (request.line.empty())
            request.line = line;
        else
            request.headers.push_back(line);
        start = eol + 2;
    }
    {
        // The request is recorded before the reply goes out, so a client that has its answer can
        // already find the request in Requests(). The inner block frees the lock before the
        // sending.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_requests.push_back(request);
    }

    // Built with an explicit length because the image contains zero bytes, which would end a C
    // string early.
    const std::string gif(reinterpret_cast<const char*>(kGif), sizeof kGif);
    switch (m_reply.load())
    {
    case Reply::Gif:
        SendAll(client, "HTTP/1.1 200 OK\r\nContent-Type: image/gif\r\nContent-Length: " +
                            std::to_string(gif.size()) + "\r\nConnection: close\r\n\r\n" + gif);
        break;
    case Reply::EmptyBody:
        SendAll(client, "HTTP/1.1 200 OK\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        break;
    case Reply::NotFound:
        SendAll(client, "HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\nConnection: close\r\n\r\nnot found");
        break;
    case Reply::ShortBody:
        // Announces 4300 bytes but sends the 43-byte image and ends the connection, so the client
        // sees a body cut short.
        SendAll(client, "HTTP/1.1 200 OK\r\nContent-Type: image/gif\r\nContent-Length: 4300\r\n"
                        "Connection: close\r\n\r\n" + gif);
        break;
    }
    shutdown(client, SHUT_WR);
}

} // namespace tessel_test
