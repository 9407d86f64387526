// Download time against the wire: the same file from the loopback static file server,
// with the curl command and through the connection manager's asynchronous download
// with a progress listener, in turn; and a whole install (download, MD5, extraction of
// a package) against curl, md5sum and tar. Prints median time ratios project/tool;
// fails on a missed memory or progress bound, and on a time ratio only when one is
// given with --max-ratio.
//
//   connection_benchmark [--size-mib N] [--install-mib N] [--max-ratio R] [--rounds K]
#include "archive/ArchiveObserver.h"
#include "BenchmarkRatio.h"
#include "base/CommonSingleton.h"
#include "files/FileHelpers.h"
#include "LoopbackServer.h"
#include "archive/UnzipHelper.h"
#include "connection/ConnectionManager.h"
#include "connection/IConnectionListener.h"
#include "connection/IConnectionManager.h"
#include "connection/MacHttpRequestDownload.h"

#include <wx/app.h>
#include <wx/init.h>
#include <wx/log.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

// posix_spawnp takes the environment explicitly; passing this one on gives the tools the same
// variables as the benchmark, with the proxies removed.
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// Records what the waiting loop in main needs: that the download has ended, and how. The status
// starts as a failure, so a download without a finishing event never counts as a success.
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

// Reads the highest resident size this process has reached, in kB, from Linux's process status;
// the number follows the six characters of "VmHWM:". Without that line the result is -1, which the
// memory check rejects.
long PeakRssKb()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::atol(line.c_str() + 6);
    return -1;
}

// quiet sends the program's output to /dev/null.
int Run(const std::vector<std::string>& args, bool quiet = false)
{
    std::vector<char*> argv;
    // The spawn call wants writable character pointers, so they point into this copy, which must
    // not change until the program has been started.
    std::vector<std::string> copy = args;
    for (std::string& a : copy)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (quiet)
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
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
    // Each stretch of 4096 bytes is shifted by one against the one before: position 0 gives 0 and
    // position 4096 gives 28672 + 1, whose low byte is 1. The content is thus repeatable without
    // every page being alike.
    for (size_t i = 0; i < block.size(); ++i)
        block[i] = static_cast<char>((i * 7 + i / 4096) & 0xff);
    // The last block is cut to what is left, so 1.5 MiB becomes one full block and one of 512 KiB.
    for (uint64_t written = 0; written < size; written += block.size())
        std::fwrite(block.data(), 1, static_cast<size_t>(std::min<uint64_t>(block.size(), size - written)), file);
    return std::fclose(file) == 0;
}

// Compares block by block, so large files need only two 1 MiB buffers. A shorter file shows up as
// a different count of bytes read, and a file that cannot be opened never reaches its end, so the
// result is false.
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
    uint64_t installMib = 256;
    double maxRatio = 0; // no bound on time unless asked
    int rounds = 5;
    // Options come in pairs of name and value; an unknown name is passed over with its value, and
    // a single last argument is ignored.
    for (int i = 1; i + 1 < argc; i += 2)
    {
        if (!std::strcmp(argv[i], "--size-mib"))
            sizeMib = std::strtoull(argv[i + 1], nullptr, 10);
        else if (!std::strcmp(argv[i], "--install-mib"))
            installMib = std::strtoull(argv[i + 1], nullptr, 10);
        else if (!std::strcmp(argv[i], "--max-ratio"))
            maxRatio = std::atof(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--rounds"))
            rounds = std::atoi(argv[i + 1]);
    }
    // This comes before any transfer or child process, so that both sides talk to the loopback
    // server directly.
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
    // mkdtemp writes the final name into this array, so it cannot be a constant string.
    char folder[] = "/tmp/tessel-bench-XXXXXX";
    if (!mkdtemp(folder) || !WriteSource(source, size))
        return 2;
    const std::string url = server.Url("/static/payload.bin");
    const std::string curlOut = std::string(folder) + "/curl.bin";
    const std::string ourOut = std::string(folder) + "/ours.bin";

    ConnectionManager* manager = CommonSingleton<ConnectionManager>::Instance();
    ConnectionManager::Initialize();
    tessel_test::RoundTimes downloads, installs;
    double curlTime = 0, ourTime = 0;
    unsigned long progressEvents = 0;
    bool ok = true;
    // Both sides start from the same page-cache state: no output left over, dirty
    // pages written back; the order alternates between rounds.
    auto settle = [&] {
        unlink(curlOut.c_str());
        unlink(ourOut.c_str());
        sync();
    };
    // The clock starts after the cleaning and stops before the comparison, so only the transfer is
    // timed. runOurs follows the same order.
    auto runCurl = [&] {
        settle();
        const Clock::time_point start = Clock::now();
        if (Run({"curl", "-s", "--noproxy", "*", "-o", curlOut, url}) != 0)
        {
            std::fprintf(stderr, "curl failed\n");
            return false;
        }
        curlTime = Seconds(start);
        return SameFiles(source, curlOut);
    };
    // Downloads through the manager, letting its events through until it ends.
    auto download = [&](const std::string& from, const std::string& to, CountingListener& listener) {
        // The listener is attached before the download starts, so that no event is missed.
        listener.AddManager(manager->GetManager());
        if (manager->DownloadFile(from, to, nullptr, 0x80000) != CM_OK)
            return false;
        // The finishing event alone is not enough: the listener is a local of the caller and the
        // next round starts another download, so the manager must be idle as well.
        while (!listener.finished || manager->GetManager()->IsDownloading())
        {
            // No event loop runs in this program, so queued events reach the listener only when
            // they are dispatched here.
            wxTheApp->ProcessPendingEvents();
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
        return true;
    };
    auto runOurs = [&] {
        settle();
        CountingListener listener;
        const Clock::time_point start = Clock::now();
        if (!download(url, ourOut, listener))
            return false;
        ourTime = Seconds(start);
        // The highest count of all rounds is kept, as the bound has to hold for the worst one.
        progressEvents = std::max(progressEvents, listener.progressEvents);
        if (listener.status != CM_OK || !SameFiles(source, ourOut))
        {
            std::fprintf(stderr, "download failed or differs (status %d)\n", listener.status);
            return false;
        }
        return true;
    };
    for (int round = 0; round < rounds && ok; ++round)
    {
        // Even rounds start with curl and odd ones with the manager. A failure skips the other
        // side and ends the loop, and the times added for that round are never printed.
        ok = (round % 2 == 0) ? (runCurl() && runOurs()) : (runOurs() && runCurl());
        downloads.Add(ourTime, curlTime);
    }
    // Taken before the install part, so the figure covers the downloads and file comparisons in
    // this process, not the spawned tools and not the extraction.
    const long peakKb = PeakRssKb();

    // The whole install: the package downloaded, its MD5 checked and extracted.
    const std::string tree = std::string(folder) + "/tree";
    const std::string package = server.DocRoot() + "/package.tar.gz";
    const std::string packageUrl = server.Url("/static/package.tar.gz");
    std::string expectedMd5;
    if (installMib > 0 && ok)
    {
        Run({"mkdir", "-p", tree + "/a/b", tree + "/c"});
        // 256 MiB gives 64 files of 4 MiB, even numbers in c and odd ones in a/b. The size is
        // rounded down to a multiple of four.
        for (uint64_t i = 0; i < installMib / 4; ++i)
            WriteSource(tree + (i % 2 ? "/a/b/f" : "/c/g") + std::to_string(i) + ".bin", 4u << 20);
        ok = Run({"tar", "-C", tree, "-czf", package, "."}) == 0;
        // The expected sum is computed outside the timed part.
        expectedMd5 = std::string(GetFileMd5(wxString::FromUTF8(package)).ToAscii());
    }
    const std::string toolOut = std::string(folder) + "/tool-out";
    const std::string ourDest = std::string(folder) + "/our-out";
    const std::string ourPackage = std::string(folder) + "/package.tar.gz"; // the reader goes by the name
    auto installTool = [&] {
        Run({"rm", "-rf", toolOut, curlOut});
        Run({"mkdir", "-p", toolOut});
        sync();
        const Clock::time_point start = Clock::now();
        // md5sum is run for its cost alone: its output is discarded and compared with nothing.
        const bool done = Run({"curl", "-s", "--noproxy", "*", "-o", curlOut, packageUrl}) == 0 &&
                          Run({"md5sum", curlOut}, true) == 0 && Run({"tar", "-xzf", curlOut, "-C", toolOut}) == 0;
        curlTime = Seconds(start);
        return done;
    };
    auto installOurs = [&] {
        // The tool's output is left in place because it is the reference for the comparison below.
        // In odd rounds this side runs first and compares with the output of the round before,
        // which works because round 0 begins with the tools.
        Run({"rm", "-rf", ourDest, ourPackage});
        sync();
        CountingListener listener;
        const Clock::time_point start = Clock::now();
        if (!download(packageUrl, ourPackage, listener))
            return false;
        const bool verified = listener.status == CM_OK &&
                              MacHttpRequestDownload::DownloadedMd5(ourPackage) == wxString(expectedMd5);
        UnzipHelper unzip(wxWeakRef<ArchiveObserver>(), nullptr);
        // Extraction is attempted only after the status and the MD5 have been found right, so a
        // damaged package is never unpacked.
        const bool extracted = verified && unzip.UnzipFile(ourPackage, ourDest);
        ourTime = Seconds(start);
        // diff ends with 0 only if both trees hold the same files with the same content; it runs
        // after the clock has stopped.
        return extracted && Run({"diff", "-r", "-q", toolOut, ourDest}) == 0;
    };
    for (int round = 0; installMib > 0 && round < rounds && ok; ++round)
    {
        ok = (round % 2 == 0) ? (installTool() && installOurs()) : (installOurs() && installTool());
        if (!ok)
            std::fprintf(stderr, "whole install failed or differs\n");
        installs.Add(ourTime, curlTime);
    }
    // The manager goes before the server it downloads from.
    CommonSingleton<ConnectionManager>::Destroy();
    server.Stop();
    Run({"rm", "-rf", "--", folder});
    if (!ok)
        return 1;

    // One event per 512 KiB step, the size handed to DownloadFile, and one to spare: 1024 MiB
    // gives 2048 + 1 = 2049. Changing the step there means changing it here.
    const unsigned long maxProgress = static_cast<unsigned long>(size / 0x80000) + 1;
    std::printf("download %llu MiB, whole install %llu MiB, %d rounds in turn\n",
                static_cast<unsigned long long>(sizeMib), static_cast<unsigned long long>(installMib), rounds);
    downloads.Print("download (curl)");
    installs.Print("whole install (curl, md5sum, tar)");
    std::printf("peak resident set:   %.1f MiB (bound 64)\n", peakKb / 1024.0);
    std::printf("progress events:     %lu (bound %lu, one per 512 KiB)\n", progressEvents, maxProgress);
    // Without a positive ratio, time is not judged. With one, only the plain download is held to
    // it; the whole install is just printed.
    const bool timely = maxRatio <= 0 || downloads.MedianRatio() <= maxRatio;
#ifdef TESSEL_SANITIZED
    const bool memoryHolds = true; // the sanitizers' shadow memory is not ours
#else
    // The figure is in kB, so the limit is 64 MiB. The first condition turns a peak that could not
    // be read into a failure.
    const bool memoryHolds = peakKb > 0 && peakKb < 64 * 1024;
#endif
    const bool pass = timely && memoryHolds && progressEvents <= maxProgress;
    std::printf("%s\n", pass ? "PASS" : "FAIL");
    return pass ? 0 : 1;
}
