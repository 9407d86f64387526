#pragma once

#include "LoopbackServer.h"
#include "TestEnvironment.h"
#include "WxTestSupport.h"
#include "connection/ConnectionManager.h"
#include "connection/IConnectionListener.h"

#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace tessel_test {

struct ListenerEvent
{
    ConnectionEventType type;
    uint64_t current;
    uint64_t total;
    ConnectionResult status;
    bool onMainThread;
};

// Records what a download tells its listener.
class RecordingListener : public IConnectionListener
{
public:
    void OnConnecting(ConnectionEventType, ConnectionResult) override {}
    void OnDownloading(ConnectionEventType type, uint64_t current, uint64_t total, ConnectionResult aStatus) override;

    size_t Count(ConnectionEventType type) const;
    bool Finished() const { return Count(DOWNLOAD_FINISHED) > 0; }
    ConnectionResult FinalStatus() const;
    IConnectionManager* Manager() const { return m_manager; }

    std::vector<ListenerEvent> events;
    std::function<void(const ListenerEvent&)> onEvent;
};

// Every test: a private environment, the loopback server, an online routing state
// (so results do not depend on the host's network), a short idle limit, the test CA
// trusted, and every log line captured. The connection manager is made on first use,
// after the test has set its proxy variables.
class ConnectionTest : public TesselTest
{
protected:
    void SetUp() override;
    void TearDown() override;

    ConnectionManager* Manager();
    LoopbackServer& Server() { return LoopbackServer::Get(); }
    std::string Destination(const std::string& name) const;

    // Starts an asynchronous download and runs the event loop until it has ended and
    // the manager is idle again. Returns the immediate result.
    ConnectionResult DownloadAsync(const std::string& url, const std::string& destination,
                                   RecordingListener& listener, uint64_t step = 0x80000, int timeoutMs = 30000);
    bool WaitUntilIdle(int timeoutMs = 30000);

    // Whether a line logged since the test began holds the text.
    bool LogContains(const std::string& text);
    std::vector<std::string> LogTexts();
    void ClearLog() { m_log->Log().Clear(); }

private:
    std::unique_ptr<ScopedLogCapture> m_log;
    std::string m_tempRoot;
};

// Runs this test program again under "unshare <flags>", only the given test, with the
// extra environment; the child's output joins this one's. False when such namespaces
// are not permitted here (the caller skips); else status is the child's exit status.
bool RunSelfInNamespaces(const char* flags, const std::string& filter,
                         const std::vector<std::pair<std::string, std::string>>& extraEnv, int& status);

std::string ReadWholeFile(const std::string& path);
bool FileExists(const std::string& path);

} // namespace tessel_test
