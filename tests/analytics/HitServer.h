#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tessel_test {

// A small HTTP server on 127.0.0.1 with an ephemeral port, on its own thread. It
// records each request (request line and header lines) and answers every request
// with the configured reply, then closes the connection. It serves as origin server
// and as forwarding proxy alike (a proxy request simply shows an absolute URL).
class HitServer
{
public:
    enum class Reply
    {
        Gif,       // 200 with a 43-byte image
        EmptyBody, // 200 with Content-Length 0
        NotFound,  // 404 with a body
        ShortBody  // 200 claiming more bytes than it sends
    };

    struct Request
    {
        std::string line;
        std::vector<std::string> headers;
        // The value of a header (name compared without case), empty when absent.
        std::string Header(const std::string& name) const;
        bool HasHeader(const std::string& name) const;
        // The request target (second word of the line).
        std::string Target() const;
    };

    HitServer();
    ~HitServer();
    HitServer(const HitServer&) = delete;
    HitServer& operator=(const HitServer&) = delete;

    bool Start();
    void Stop();

    int Port() const { return m_port; }
    std::string Url(const std::string& pathAndQuery) const;

    void SetReply(Reply reply) { m_reply = reply; }
    std::vector<Request> Requests() const;
    // Requests whose target carries a query (analytics hits, not proxy checks).
    std::vector<Request> Hits() const;
    void Clear();

private:
    void Serve();
    void Handle(int client);

    int m_listen = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<Reply> m_reply{Reply::Gif};
    std::thread m_thread;
    mutable std::mutex m_mutex;
    std::vector<Request> m_requests;
};

} // namespace tessel_test
