// Control of downloads: cancel, busy, refusals, destinations, synchronous mode,
// shutdown, write failures, proxies, and listener registration.
#include "ConnectionTestSupport.h"

#include "base/CommonSingleton.h"
#include "connection/IConnectionManager.h"
#include "connection/MacHttpManager.h"
#include "connection/MacHttpRequestDownload.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>
#include <sys/resource.h>
#include <sys/stat.h>

namespace tessel_test {
namespace {

// A script whose FindProxyForURL never returns; gives its path.
std::string WriteLoopingPac(const std::string& folder)
{
    const std::string path = folder + "/loop.pac";
    WriteFile(path, "function FindProxyForURL(url, host) { while (true) {} }");
    return path;
}

// Evaluator processes of this process that are still running or not yet reaped.
size_t EvaluatorChildren()
{
    size_t count = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc"))
    {
        std::ifstream stat(entry.path() / "stat");
        std::string pid, name, state;
        long parent = 0;
        if (stat >> pid >> name >> state >> parent && parent == getpid() && name == "(tessel-pac-eval)")
            ++count;
    }
    return count;
}

// The measured end times go into the test output.
void PrintTook(const char* what, const char* row, std::chrono::steady_clock::time_point start)
{
    const auto took = std::chrono::steady_clock::now() - start;
    std::printf("%s (%s) ended after %lld ms\n", what, row,
                static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));
}

TEST_F(ConnectionTest, CancelTwiceEndsWithCancelledAndFreesTheManager)
{
    MacHttpRequestDownload::SetIdleTimeoutForTesting(20000000);
    RecordingListener listener;
    ConnectionManager* manager = Manager();
    bool cancelledOnce = false;
    ConnectionResult firstCancel = CM_FAILED, secondCancel = CM_FAILED;
    listener.onEvent = [&](const ListenerEvent& event) {
        if (event.type == DOWNLOAD_STARTED && !cancelledOnce)
        {
            cancelledOnce = true;
            firstCancel = manager->CancelDownload();
            secondCancel = manager->CancelDownload();
        }
    };
    ASSERT_EQ(DownloadAsync(Server().Url("/stall/1000?cl=5000"), Destination("cancel.bin"), listener), CM_OK);
    EXPECT_EQ(firstCancel, CM_OK);
    EXPECT_EQ(secondCancel, CM_BUSY);
    EXPECT_EQ(listener.FinalStatus(), CM_CANCELLED);
    EXPECT_TRUE(LogContains("Download status : Operation cancelled by user."));

    RecordingListener next;
    ASSERT_EQ(DownloadAsync(Server().Url("/data/100"), Destination("after.bin"), next), CM_OK);
    EXPECT_EQ(next.FinalStatus(), CM_OK);
}

TEST_F(ConnectionTest, CancelAfterTheLastByteDoesNotBlockLaterDownloads)
{
    RecordingListener listener;
    ConnectionManager* manager = Manager();
    ConnectionResult lateCancel = CM_FAILED;
    listener.onEvent = [&](const ListenerEvent& event) {
        if (event.type == DOWNLOAD_FINISHED)
            lateCancel = manager->CancelDownload();
    };
    ASSERT_EQ(DownloadAsync(Server().Url("/data/1000"), Destination("late.bin"), listener), CM_OK);
    EXPECT_EQ(lateCancel, CM_OK);
    EXPECT_EQ(listener.FinalStatus(), CM_OK);
    PumpEvents(50);

    RecordingListener next;
    EXPECT_EQ(DownloadAsync(Server().Url("/data/1000"), Destination("late2.bin"), next), CM_OK);
    EXPECT_EQ(next.FinalStatus(), CM_OK);
}

TEST_F(ConnectionTest, SecondDownloadWhileOneRunsIsBusyAndDoesNotDisturbIt)
{
    RecordingListener listener;
    ConnectionManager* manager = Manager();
    ConnectionResult second = CM_FAILED;
    listener.onEvent = [&](const ListenerEvent& event) {
        if (event.type == DOWNLOAD_STARTED)
        {
            second = manager->DownloadFile(Server().Url("/data/10"), Destination("second.bin"), nullptr, 0);
            EXPECT_EQ(manager->DownloadFileSync(Server().Url("/data/10"), Destination("third.bin")), CM_BUSY);
        }
    };
    ASSERT_EQ(DownloadAsync(Server().Url("/data/2000000"), Destination("first.bin"), listener), CM_OK);
    EXPECT_EQ(second, CM_BUSY);
    EXPECT_EQ(listener.FinalStatus(), CM_OK);
    EXPECT_EQ(ReadWholeFile(Destination("first.bin")), DataPattern(2000000));
}

TEST_F(ConnectionTest, CancelWithoutAsynchronousDownload)
{
    ConnectionManager* manager = Manager();
    EXPECT_EQ(manager->CancelDownload(), CM_OK); // the facade: nothing runs
    EXPECT_EQ(manager->GetManager()->CancelDownload(), CM_NOT_SUPPORTED);
    EXPECT_EQ(manager->GetManager()->Reserved(), CM_NOT_SUPPORTED);
}

TEST_F(ConnectionTest, BadUrlsAreRefusedAtOnce)
{
    ConnectionManager* manager = Manager();
    const char* const urls[] = {"", "not a url", "ftp://127.0.0.1/file", "http://", "http:///path",
                                "mailto:someone@example.invalid", "file:///etc/passwd", "http://exa mple/"};
    for (const char* url : urls)
    {
        RecordingListener listener;
        listener.AddManager(manager->GetManager());
        EXPECT_EQ(manager->DownloadFile(url, Destination("bad.bin"), nullptr, 0), CM_BAD_URL) << url;
        EXPECT_EQ(manager->DownloadFileSync(url, Destination("bad.bin")), CM_BAD_URL) << url;
        PumpEvents(5);
        EXPECT_TRUE(listener.events.empty()) << url;
        EXPECT_FALSE(manager->GetManager()->IsDownloading());
    }
}

TEST_F(ConnectionTest, DownloadBeforeInitializeIsRefused)
{
    ConnectionManager* manager = CommonSingleton<ConnectionManager>::Instance();
    EXPECT_EQ(manager->DownloadFileSync(Server().Url("/data/10"), Destination("x.bin")), CM_NOT_INITIALIZED);
    EXPECT_TRUE(LogContains("MacHttpmanager not initialized"));
    EXPECT_TRUE(ConnectionManager::Initialize());
    EXPECT_TRUE(ConnectionManager::Initialize());
    EXPECT_EQ(manager->GetManager()->Initialize(), CM_ALREADY_INITIALIZED);
}

TEST_F(ConnectionTest, DestinationPathIsPrepared)
{
    ConnectionManager* manager = Manager();
    // Missing folders are made.
    const std::string nested = Destination("a/b/c/file.bin");
    EXPECT_EQ(manager->DownloadFileSync(Server().Url("/data/10"), nested), CM_OK);
    EXPECT_EQ(ReadWholeFile(nested), DataPattern(10));
    // An existing file is replaced.
    EXPECT_EQ(manager->DownloadFileSync(Server().Url("/data/20"), nested), CM_OK);
    EXPECT_EQ(ReadWholeFile(nested), DataPattern(20));
    EXPECT_TRUE(LogContains("exists removing it..."));
    struct stat st;
    ASSERT_EQ(::stat(nested.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 077, 0u) << "downloads are private to the user";
}

TEST_F(ConnectionTest, BadDestinationsAreRefusedBeforeAnyRequest)
{
    ConnectionManager* manager = Manager();
    RecordingListener listener;
    EXPECT_EQ(manager->DownloadFile(Server().Url("/data/10"), "", &listener, 0), CM_BAD_URL);
    EXPECT_TRUE(LogContains("Wrong file name: "));
    EXPECT_EQ(manager->GetManager()->IsDownloading(), false);

    const std::string blocker = Destination("blocker");
    ASSERT_TRUE(WriteFile(blocker, "a file where a folder should be"));
    EXPECT_EQ(manager->DownloadFileSync(Server().Url("/data/10"), blocker + "/sub/file.bin"), CM_BAD_URL);
    EXPECT_TRUE(LogContains("Can't create path for download: "));
    PumpEvents(5);
    EXPECT_TRUE(listener.events.empty());
}

TEST_F(ConnectionTest, DestinationThatIsAFolderFailsTheDownload)
{
    ConnectionManager* manager = Manager();
    const std::string folder = Destination("folder");
    ASSERT_TRUE(WriteFile(folder + "/inside", "x"));
    EXPECT_EQ(manager->DownloadFileSync(Server().Url("/data/10"), folder), CM_INTERNAL_ERROR);
    EXPECT_TRUE(LogContains("Can't create FileOutputStream for file: "));
    EXPECT_EQ(ReadWholeFile(folder + "/inside"), "x");
}

TEST_F(ConnectionTest, SynchronousFromTheMainThreadAndFromAWorker)
{
    ConnectionManager* manager = Manager();
    RecordingListener listener;
    listener.AddManager(manager->GetManager());
    EXPECT_EQ(manager->DownloadFileSync(Server().Url("/data/70000"), Destination("sync-main.bin")), CM_OK);
    EXPECT_EQ(ReadWholeFile(Destination("sync-main.bin")), DataPattern(70000));
    EXPECT_EQ(manager->DownloadFileSync(Server().Url("/status/404"), Destination("sync-404.bin")), CM_INTERNAL_ERROR);

    ConnectionResult fromWorker = CM_FAILED;
    std::thread worker([&] {
        fromWorker = manager->DownloadFileSync(Server().Url("/data/90000"), Destination("sync-worker.bin"));
    });
    worker.join();
    EXPECT_EQ(fromWorker, CM_OK);
    EXPECT_EQ(ReadWholeFile(Destination("sync-worker.bin")), DataPattern(90000));
    PumpEvents(20);
    EXPECT_TRUE(listener.events.empty()) << "synchronous downloads send no listener events";
    EXPECT_FALSE(manager->GetManager()->IsDownloading());
}

TEST_F(ConnectionTest, CancelDuringASynchronousDownloadIsNotSupported)
{
    ConnectionManager* manager = Manager();
    MacHttpRequestDownload::SetIdleTimeoutForTesting(800000);
    ConnectionResult result = CM_FAILED;
    std::thread worker([&] {
        result = manager->DownloadFileSync(Server().Url("/stall/100?cl=1000"), Destination("sync-stall.bin"));
    });
    ASSERT_TRUE(RunEventLoopUntil([&] { return manager->GetManager()->IsDownloading(); }, 5000));
    EXPECT_EQ(manager->GetManager()->CancelDownload(), CM_NOT_SUPPORTED);
    worker.join();
    EXPECT_EQ(result, CM_TIMED_OUT);
}

TEST_F(ConnectionTest, TerminateCancelsARunningDownloadAndWaitsForIt)
{
    MacHttpRequestDownload::SetIdleTimeoutForTesting(20000000);
    ConnectionManager* manager = Manager();
    RecordingListener listener;
    listener.AddManager(manager->GetManager());
    ASSERT_EQ(manager->DownloadFile(Server().Url("/stall/1000?cl=5000"), Destination("terminate.bin"), nullptr, 0),
              CM_OK);
    ASSERT_TRUE(RunEventLoopUntil([&] { return listener.Count(DOWNLOAD_STARTED) > 0; }, 5000));
    ConnectionManager::Terminate();
    EXPECT_FALSE(manager->GetManager()->IsDownloading());
    PumpEvents(50);
    EXPECT_FALSE(listener.Finished()) << "nothing is delivered after the exit hook";

    RecordingListener next;
    EXPECT_EQ(DownloadAsync(Server().Url("/data/100"), Destination("after-terminate.bin"), next), CM_OK);
    EXPECT_EQ(next.FinalStatus(), CM_OK);
}

TEST_F(ConnectionTest, AFailedWriteIsAFailedDownload)
{
    // A file-size limit makes the write fail as a full disk does.
    struct sigaction ignore = {}, previous = {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGXFSZ, &ignore, &previous);
    rlimit saved = {};
    getrlimit(RLIMIT_FSIZE, &saved);
    rlimit small = saved;
    small.rlim_cur = 1 << 20;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    ConnectionManager* manager = Manager();
    const ConnectionResult result = manager->DownloadFileSync(Server().Url("/data/6000000"), Destination("full.bin"));
    setrlimit(RLIMIT_FSIZE, &saved);
    sigaction(SIGXFSZ, &previous, nullptr);
    EXPECT_EQ(result, CM_INTERNAL_ERROR);
    EXPECT_TRUE(LogContains("Can't write downloaded data to file: "));
}

TEST_F(ConnectionTest, AnAsynchronousStartThatFailsStillFinishes)
{
    ConnectionManager* manager = Manager();
    RecordingListener listener;
    listener.AddManager(manager->GetManager());
    // A default thread stack larger than any address space: the worker cannot be made.
    pthread_attr_t saved, huge;
    ASSERT_EQ(pthread_getattr_default_np(&saved), 0);
    ASSERT_EQ(pthread_getattr_default_np(&huge), 0);
    ASSERT_EQ(pthread_attr_setstacksize(&huge, size_t(1) << 46), 0);
    ASSERT_EQ(manager->DownloadFile(Server().Url("/data/10"), Destination("nothread.bin"), nullptr, 0), CM_OK);
    ASSERT_EQ(pthread_setattr_default_np(&huge), 0);
    wxTheApp->ProcessPendingEvents();
    pthread_setattr_default_np(&saved);
    pthread_attr_destroy(&huge);
    pthread_attr_destroy(&saved);
    ASSERT_TRUE(RunEventLoopUntil([&] { return listener.Finished(); }, 5000));
    EXPECT_EQ(listener.FinalStatus(), CM_INTERNAL_ERROR);
    EXPECT_FALSE(manager->GetManager()->IsDownloading());
    EXPECT_TRUE(LogContains("Could not create download thread!") || LogContains("Could not run download thread!"));
}

TEST_F(ConnectionTest, ListenerRegistration)
{
    MacHttpManager first, second;
    {
        RecordingListener listener;
        listener.AddManager(nullptr);
        EXPECT_EQ(listener.Manager(), nullptr);
        listener.AddManager(&first);
        listener.AddManager(&first);
        EXPECT_EQ(first.GetListener(), &listener);
        listener.AddManager(&second);
        EXPECT_EQ(first.GetListener(), nullptr);
        EXPECT_EQ(second.GetListener(), &listener);
    }
    EXPECT_EQ(second.GetListener(), nullptr) << "a destroyed listener leaves its manager";
}

TEST_F(ConnectionTest, DownloadsGoThroughTheProxyAndHonourNoProxy)
{
    Env().Set("http_proxy", "http://127.0.0.1:" + std::to_string(Server().ProxyPort()));
    Server().ClearProxyLog();
    ConnectionManager* manager = Manager();
    EXPECT_EQ(manager->DownloadFileSync(Server().Url("/data/3000"), Destination("proxied.bin")), CM_OK);
    EXPECT_EQ(ReadWholeFile(Destination("proxied.bin")), DataPattern(3000));
    const std::string log = Server().ProxyLog();
    EXPECT_NE(log.find("\"target\": \"" + Server().Url("/data/3000") + "\""), std::string::npos) << log;
    EXPECT_NE(log.find("Proxy-Connection: Keep-Alive"), std::string::npos) << log;

    // The redirected stream goes through the proxy too.
    Server().ClearProxyLog();
    EXPECT_EQ(manager->DownloadFileSync(Server().Url("/redirect?to=/data/200"), Destination("proxied-redirect.bin")),
              CM_OK);
    const std::string redirected = Server().ProxyLog();
    EXPECT_NE(redirected.find(Server().Url("/data/200")), std::string::npos) << redirected;
    EXPECT_EQ(ReadWholeFile(Destination("proxied-redirect.bin")), DataPattern(200));

    CommonSingleton<ConnectionManager>::Destroy();
    Env().Set("no_proxy", "localhost,127.0.0.1");
    Server().ClearProxyLog();
    EXPECT_EQ(Manager()->DownloadFileSync(Server().Url("/data/3000"), Destination("direct.bin")), CM_OK);
    EXPECT_EQ(Server().ProxyLog(), "[]");
}

TEST_F(ConnectionTest, HttpsDownloadTunnelsThroughTheProxy)
{
    Env().Set("https_proxy", "127.0.0.1:" + std::to_string(Server().ProxyPort()));
    Server().ClearProxyLog();
    EXPECT_EQ(Manager()->DownloadFileSync(Server().TlsUrl("/data/5000"), Destination("tunnel.bin")), CM_OK);
    EXPECT_EQ(ReadWholeFile(Destination("tunnel.bin")), DataPattern(5000));
    EXPECT_NE(Server().ProxyLog().find("\"method\": \"CONNECT\""), std::string::npos);
}

TEST_F(ConnectionTest, ProxyWantingCredentialsFailsTheDownload)
{
    Env().Set("http_proxy", "http://127.0.0.1:" + std::to_string(Server().AuthProxyPort()));
    EXPECT_EQ(Manager()->DownloadFileSync(Server().Url("/data/10"), Destination("407.bin")), CM_INTERNAL_ERROR);
    EXPECT_TRUE(LogContains("http response status code: 407"));
    CommonSingleton<ConnectionManager>::Destroy();
    // Credentials in the proxy setting are used, and never logged.
    Env().Set("http_proxy", "http://puser:psecret@127.0.0.1:" + std::to_string(Server().AuthProxyPort()));
    EXPECT_EQ(Manager()->DownloadFileSync(Server().Url("/data/10"), Destination("407ok.bin")), CM_OK);
    CommonSingleton<ConnectionManager>::Destroy();
    Env().Set("http_proxy", "http://puser:psecret@127.0.0.1:" + std::to_string(Server().DigestProxyPort()));
    EXPECT_EQ(Manager()->DownloadFileSync(Server().Url("/data/10"), Destination("407digest.bin")), CM_OK);
    for (const std::string& line : LogTexts())
    {
        EXPECT_EQ(line.find("psecret"), std::string::npos) << line;
    }
}

TEST_F(ConnectionTest, ScriptThatNeverReturnsFailsTheDownloadWithinItsBound)
{
    Env().Set("http_proxy", "pac+file://" + WriteLoopingPac(Env().Root()));
    const auto start = std::chrono::steady_clock::now();
    const ConnectionResult result = Manager()->DownloadFileSync(Server().Url("/data/10"), Destination("loop.bin"));
    const auto took = std::chrono::steady_clock::now() - start;
    PrintTook("download", "pac_never_returns", start);
    EXPECT_NE(result, CM_OK);
    EXPECT_NE(result, CM_CANCELLED);
    EXPECT_LT(took, std::chrono::seconds(20));
    EXPECT_TRUE(LogContains("no answer within 5 seconds"));
    EXPECT_FALSE(FileExists(Destination("loop.bin")));
    EXPECT_EQ(EvaluatorChildren(), 0u);
}

TEST_F(ConnectionTest, DownloadsFollowAProxyAutoConfigurationScript)
{
    ASSERT_TRUE(WriteFile(Server().DocRoot() + "/download.pac",
                          "function FindProxyForURL(url, host) { return \"PROXY 127.0.0.1:" +
                              std::to_string(Server().ProxyPort()) + "; DIRECT\"; }"));
    for (const std::string& pac : {Server().Url("/static/download.pac"), "file://" + Server().DocRoot() + "/download.pac"})
    {
        CommonSingleton<ConnectionManager>::Destroy();
        Env().Set("http_proxy", "pac+" + pac);
        Server().ClearProxyLog();
        EXPECT_EQ(Manager()->DownloadFileSync(Server().Url("/data/100"), Destination("pac.bin")), CM_OK) << pac;
        EXPECT_NE(Server().ProxyLog().find(Server().Url("/data/100")), std::string::npos) << pac;
        std::remove(Destination("pac.bin").c_str());
    }

    CommonSingleton<ConnectionManager>::Destroy();
    Env().Set("http_proxy", "pac+" + Server().Url("/static/missing.pac"));
    EXPECT_EQ(Manager()->DownloadFileSync(Server().Url("/data/100"), Destination("nopac.bin")), CM_INTERNAL_ERROR);
    EXPECT_TRUE(LogContains("Proxy auto-configuration failed"));
}

// The candidates of a script's answer are tried in order until one answers.
TEST_F(ConnectionTest, ProxyAutoConfigurationCandidatesAreTriedInOrder)
{
    const std::string down = "127.0.0.1:" + std::to_string(ClosedPort());
    const std::string up = "127.0.0.1:" + std::to_string(Server().ProxyPort());
    const struct
    {
        std::string answer;
        ConnectionResult result;
        bool throughProxy;
    } rows[] = {{"PROXY " + down + "; DIRECT", CM_OK, false},
                {"PROXY " + down + "; PROXY " + up, CM_OK, true},
                {"PROXY " + down, CM_INTERNAL_ERROR, false}};
    int n = 0;
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.answer);
        const std::string name = "order" + std::to_string(++n) + ".pac";
        ASSERT_TRUE(WriteFile(Server().DocRoot() + "/" + name,
                              "function FindProxyForURL(url, host) { return \"" + row.answer + "\"; }"));
        CommonSingleton<ConnectionManager>::Destroy();
        Env().Set("http_proxy", "pac+" + Server().Url("/static/" + name));
        Server().ClearProxyLog();
        EXPECT_EQ(Manager()->DownloadFileSync(Server().Url("/data/100"), Destination(name + ".bin")), row.result);
        EXPECT_EQ(Server().ProxyLog().find(Server().Url("/data/100")) != std::string::npos, row.throughProxy);
    }
}

// A redirect to the other scheme takes the proxy set for that scheme, or none.
TEST_F(ConnectionTest, EachRedirectLegTakesTheProxyForItsOwnUrl)
{
    const std::string proxy = "http://127.0.0.1:" + std::to_string(Server().ProxyPort());
    const std::string start = Server().Url("/redirect?to=" + Server().TlsUrl("/data/100"));
    const struct
    {
        const char* variable;
        bool firstLegProxied;
        bool secondLegProxied;
    } rows[] = {{"http_proxy", true, false}, {"https_proxy", false, true}};
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.variable);
        Env().Unset("http_proxy");
        Env().Unset("https_proxy");
        Env().Set(row.variable, proxy);
        CommonSingleton<ConnectionManager>::Destroy();
        Server().ClearProxyLog();
        EXPECT_EQ(Manager()->DownloadFileSync(start, Destination(std::string(row.variable) + ".bin")), CM_OK);
        const std::string log = Server().ProxyLog();
        EXPECT_EQ(log.find("/redirect?to=") != std::string::npos, row.firstLegProxied) << log;
        EXPECT_EQ(log.find("\"method\": \"CONNECT\"") != std::string::npos, row.secondLegProxied) << log;
    }
}

} // namespace
} // namespace tessel_test

namespace tessel_test {
namespace {

// A cancel reaches a download that still waits for its response, for its proxy
// auto-configuration script, or for a script that never returns.
TEST_F(ConnectionTest, CancelWhileWaitingToOpen)
{
    MacHttpRequestDownload::SetIdleTimeoutForTesting(20000000);
    const std::string loopingPac = WriteLoopingPac(Env().Root());
    struct Row
    {
        const char* name;
        std::string proxy;
    } rows[] = {{"response", ""},
                {"pac_script", "pac+" + Server().Url("/noanswer")},
                {"pac_never_returns", "pac+file://" + loopingPac}};
    for (const Row& row : rows)
    {
        CommonSingleton<ConnectionManager>::Destroy();
        Env().Set("http_proxy", row.proxy);
        const bool viaPac = !row.proxy.empty();
        ConnectionManager* manager = Manager();
        RecordingListener listener;
        listener.AddManager(manager->GetManager());
        ASSERT_EQ(manager->DownloadFile(Server().Url(viaPac ? "/data/10" : "/noanswer"),
                                        Destination(std::string(row.name) + ".bin"), nullptr, 0),
                  CM_OK);
        PumpEvents(300);
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(manager->CancelDownload(), CM_OK);
        ASSERT_TRUE(RunEventLoopUntil([&] { return listener.Finished() && !manager->GetManager()->IsDownloading(); },
                                      10000))
            << row.name;
        EXPECT_EQ(listener.FinalStatus(), CM_CANCELLED) << row.name;
        PrintTook("cancel while waiting to open", row.name, start);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5)) << row.name;
        EXPECT_EQ(EvaluatorChildren(), 0u) << row.name;
    }
}

} // namespace
} // namespace tessel_test

namespace tessel_test {
namespace {

// The manager copies the proxy settings once; the HTTP client never reads the
// environment behind its back.
TEST_F(ConnectionTest, ProxySettingsAreCopiedWhenTheManagerIsMade)
{
    ConnectionManager* manager = Manager();
    Env().Set("http_proxy", "http://127.0.0.1:" + std::to_string(ClosedPort()));
    Env().Set("all_proxy", "http://127.0.0.1:" + std::to_string(ClosedPort()));
    EXPECT_EQ(manager->DownloadFileSync(Server().Url("/data/10"), Destination("copied.bin")), CM_OK);
}

} // namespace
} // namespace tessel_test

namespace tessel_test {
namespace {

// The exit hook ends a download that waits for its body or for a proxy
// auto-configuration script that never returns.
TEST_F(ConnectionTest, TerminateEndsASynchronousDownloadOfAnotherThread)
{
    MacHttpRequestDownload::SetIdleTimeoutForTesting(20000000);
    const std::string loopingPac = WriteLoopingPac(Env().Root());
    struct Row
    {
        const char* name;
        std::string path;
        std::string proxy;
    } rows[] = {{"stalled_body", "/stall/100?cl=1000", ""},
                {"pac_never_returns", "/data/10", "pac+file://" + loopingPac}};
    for (const Row& row : rows)
    {
        CommonSingleton<ConnectionManager>::Destroy();
        Env().Set("http_proxy", row.proxy);
        ConnectionManager* manager = Manager();
        ConnectionResult result = CM_FAILED;
        std::thread worker([&] {
            result = manager->DownloadFileSync(Server().Url(row.path), Destination(std::string(row.name) + ".bin"));
        });
        ASSERT_TRUE(RunEventLoopUntil([&] { return manager->GetManager()->IsDownloading(); }, 5000)) << row.name;
        PumpEvents(200);
        const auto start = std::chrono::steady_clock::now();
        ConnectionManager::Terminate();
        PrintTook("exit hook", row.name, start);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4)) << row.name;
        EXPECT_FALSE(manager->GetManager()->IsDownloading()) << row.name;
        worker.join();
        EXPECT_EQ(result, CM_CANCELLED) << row.name;
        EXPECT_EQ(EvaluatorChildren(), 0u) << row.name;
    }
}

} // namespace
} // namespace tessel_test

namespace tessel_test {
namespace {

TEST_F(ConnectionTest, TerminateDropsAQueuedDownloadThatHasNotStarted)
{
    ConnectionManager* manager = Manager();
    RecordingListener listener;
    listener.AddManager(manager->GetManager());
    ASSERT_EQ(manager->DownloadFile(Server().Url("/data/10"), Destination("queued.bin"), nullptr, 0), CM_OK);
    ConnectionManager::Terminate();
    EXPECT_FALSE(manager->GetManager()->IsDownloading());
    PumpEvents(100);
    EXPECT_TRUE(listener.events.empty());
    EXPECT_FALSE(FileExists(Destination("queued.bin")));
}

} // namespace
} // namespace tessel_test

namespace tessel_test {
namespace {

// A TLS handshake that never completes: one deadline, so always a time-out.
TEST_F(ConnectionTest, HandshakeThatNeverCompletesTimesOut)
{
    MacHttpRequestDownload::SetIdleTimeoutForTesting(700000);
    // Listening but never accepting: the connection opens, the handshake gets no reply.
    const int silent = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(silent, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(silent, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(silent, 32), 0);
    ASSERT_EQ(::getsockname(silent, reinterpret_cast<sockaddr*>(&address), &length), 0);
    const std::string url = "https://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/x";
    for (int round = 0; round < 8; ++round)
    {
        RecordingListener listener;
        ASSERT_EQ(DownloadAsync(url, Destination("handshake.bin"), listener), CM_OK);
        EXPECT_EQ(listener.FinalStatus(), CM_TIMED_OUT) << "round " << round;
    }
    ::close(silent);
}

} // namespace
} // namespace tessel_test
