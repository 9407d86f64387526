// Download throughput against the wire: the same file from the loopback static file
// server, once with the curl command and once through the connection manager's
// asynchronous download with a progress listener. Prints the figures and fails when
// a bound is missed.
//
//   connection_benchmark [--size-mib N] [--min-ratio R] [--rounds K]
#include "CommonSingleton.h"
#include "LoopbackServer.h"
#include "connection/ConnectionManager.h"
#include "connection/IConnectionListener.h"
#include "connection/IConnectionManager.h"

#include <wx/app.h>
#include <wx/init.h>
#include <wx/log.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

class CountingListener : public IConnectionListener
{
public:
    void OnConnecting(ConnectionEventType, ConnectionResult) override {}
    void OnDownloading(ConnectionEventType type, uint64_t, uint64_t, ConnectionResult aStatus) override
    {
        if (type == DOWNLOAD_PROGRESS || type == DOWNLOAD_PROGRESS_NO_TOTAL)
            ++progressEvents;
        if (type == DOWNLOAD_FINISHED)
        {
            finished = true;
            status = aStatus;
        }
    }
    unsigned long progressEvents = 0;
    bool finished = false;
    ConnectionResult status = CM_FAILED;
};

long PeakRssKb()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::atol(line.c_str() + 6);
    return -1;
}

int Run(const std::vector<std::string>& args)
{
    std::vector<char*> argv;
    std::vector<std::string> copy = args;
    for (std::string& a : copy)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool WriteSource(const std::string& path, uint64_t size)
{
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        return false;
    std::vector<char> block(1 << 20);
    for (size_t i = 0; i < block.size(); ++i)
        block[i] = static_cast<char>((i * 7 + i / 4096) & 0xff);
    for (uint64_t written = 0; written < size; written += block.size())
        std::fwrite(block.data(), 1, static_cast<size_t>(std::min<uint64_t>(block.size(), size - written)), file);
    return std::fclose(file) == 0;
}

bool SameFiles(const std::string& a, const std::string& b)
{
    std::ifstream fa(a, std::ios::binary), fb(b, std::ios::binary);
    std::vector<char> ba(1 << 20), bb(1 << 20);
    while (fa && fb)
    {
        fa.read(ba.data(), static_cast<std::streamsize>(ba.size()));
        fb.read(bb.data(), static_cast<std::streamsize>(bb.size()));
        if (fa.gcount() != fb.gcount() || std::memcmp(ba.data(), bb.data(), static_cast<size_t>(fa.gcount())) != 0)
            return false;
    }
    return fa.eof() && fb.eof();
}

double Seconds(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

} // namespace

int main(int argc, char** argv)
{
    uint64_t sizeMib = 1024;
    double minRatio = 0.95;
    int rounds = 2;
    for (int i = 1; i + 1 < argc; i += 2)
    {
        if (!std::strcmp(argv[i], "--size-mib"))
            sizeMib = std::strtoull(argv[i + 1], nullptr, 10);
        else if (!std::strcmp(argv[i], "--min-ratio"))
            minRatio = std::atof(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--rounds"))
            rounds = std::atoi(argv[i + 1]);
    }
    for (const char* name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
        unsetenv(name);

    wxInitializer initializer;
    if (!initializer.IsOk())
        return 2;
    wxLog::EnableLogging(false);

    tessel_test::LoopbackServer& server = tessel_test::LoopbackServer::Get();
    if (!server.Start(false))
    {
        std::fprintf(stderr, "cannot start the loopback server\n");
        return 2;
    }
    const uint64_t size = sizeMib << 20;
    const std::string source = server.DocRoot() + "/payload.bin";
    char folder[] = "/tmp/tessel-bench-XXXXXX";
    if (!mkdtemp(folder) || !WriteSource(source, size))
        return 2;
    const std::string url = server.Url("/static/payload.bin");
    const std::string curlOut = std::string(folder) + "/curl.bin";
    const std::string ourOut = std::string(folder) + "/ours.bin";

    ConnectionManager* manager = CommonSingleton<ConnectionManager>::Instance();
    ConnectionManager::Initialize();
    double bestCurl = 1e9, bestOurs = 1e9;
    unsigned long progressEvents = 0;
    bool ok = true;
    // Both sides start from the same page-cache state: no output left over, dirty
    // pages written back; the order alternates between rounds.
    auto settle = [&] {
        unlink(curlOut.c_str());
        unlink(ourOut.c_str());
        sync();
    };
    auto runCurl = [&] {
        settle();
        const Clock::time_point start = Clock::now();
        if (Run({"curl", "-s", "--noproxy", "*", "-o", curlOut, url}) != 0)
        {
            std::fprintf(stderr, "curl failed\n");
            return false;
        }
        bestCurl = std::min(bestCurl, Seconds(start));
        return SameFiles(source, curlOut);
    };
    auto runOurs = [&] {
        settle();
        CountingListener listener;
        listener.AddManager(manager->GetManager());
        const Clock::time_point start = Clock::now();
        if (manager->DownloadFile(url, ourOut, nullptr, 0x80000) != CM_OK)
            return false;
        while (!listener.finished || manager->GetManager()->IsDownloading())
        {
            wxTheApp->ProcessPendingEvents();
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
        bestOurs = std::min(bestOurs, Seconds(start));
        progressEvents = std::max(progressEvents, listener.progressEvents);
        if (listener.status != CM_OK || !SameFiles(source, ourOut))
        {
            std::fprintf(stderr, "download failed or differs (status %d)\n", listener.status);
            return false;
        }
        return true;
    };
    for (int round = 0; round < rounds && ok; ++round)
        ok = (round % 2 == 0) ? (runCurl() && runOurs()) : (runOurs() && runCurl());
    const long peakKb = PeakRssKb();
    CommonSingleton<ConnectionManager>::Destroy();
    server.Stop();
    Run({"rm", "-rf", "--", folder});
    if (!ok)
        return 1;

    const double mib = static_cast<double>(size) / (1 << 20);
    const double ratio = bestCurl / bestOurs;
    const unsigned long maxProgress = static_cast<unsigned long>(size / 0x80000) + 1;
    std::printf("size: %llu MiB, best of %d rounds\n", static_cast<unsigned long long>(sizeMib), rounds);
    std::printf("curl command:        %.3f s  %.0f MiB/s\n", bestCurl, mib / bestCurl);
    std::printf("connection manager:  %.3f s  %.0f MiB/s\n", bestOurs, mib / bestOurs);
    std::printf("throughput ratio:    %.3f (bound %.2f)\n", ratio, minRatio);
    std::printf("peak resident set:   %.1f MiB (bound 64)\n", peakKb / 1024.0);
    std::printf("progress events:     %lu (bound %lu, one per 512 KiB)\n", progressEvents, maxProgress);
    const bool pass = ratio >= minRatio && peakKb > 0 && peakKb < 64 * 1024 && progressEvents <= maxProgress;
    std::printf("%s\n", pass ? "PASS" : "FAIL");
    return pass ? 0 : 1;
}
