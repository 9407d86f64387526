/*
 * Finds the proxies for a target URL by fetching a proxy auto-configuration script and having a
 * separate program evaluate it. ExecuteProxyAutoConfig runs the stages in order: FetchScript reads
 * a local file or downloads over HTTP, RunEvaluator feeds the text to a child process and collects
 * its output, and ParsePacAnswer turns that output into proxy entries. Each stage that fails ends
 * the run with an error code and text in the result. The evaluator's path is the only state shared
 * between calls, and a mutex guards it.
 */
#include "platform/ProxyAutoConfig.h"

#include "platform/MainBundle.h"
#include "platform/UrlParts.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <sstream>

namespace platform {
namespace {

using Clock = std::chrono::steady_clock;

// 1 MiB. The size is tested after each piece is appended, so memory use can pass the limit by less
// than one piece before the fetch fails.
constexpr size_t kMaxScriptSize = 1u << 20;
constexpr size_t kMaxOutputSize = 1u << 16;
// The longest single wait in the run loop, so a cancel request or the child's exit is noticed
// within about this time even when no data moves.
constexpr int kPollSliceMs = 20;
constexpr long kScriptFetchFailed = 1;
constexpr long kScriptEvaluationFailed = 2;
const char* const kEvaluatorName = "tessel-pac-eval";

std::mutex g_pathLock;
std::string g_evaluatorPath;

std::string Trim(const std::string& text)
{
    const size_t begin = text.find_first_not_of(" \t\r\n");
    if (begin == std::string::npos)
        return std::string();
    // Length is last minus first plus one: for "  a b " the kept characters are 2 to 4, so 4 - 2 +
    // 1 = 3.
    return text.substr(begin, text.find_last_not_of(" \t\r\n") - begin + 1);
}

int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

// The local path of a file:///path (or file://localhost/path) URL; empty when it is
// none.
std::string LocalPathOfFileUrl(const std::string& url)
{
    std::string lower = url.substr(0, 17);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    std::string rest;
    if (lower.compare(0, 8, "file:///") == 0)
        rest = url.substr(7);
    else if (lower.compare(0, 17, "file://localhost/") == 0)
        rest = url.substr(16);
    else
        return std::string();
    std::string path;
    for (size_t i = 0; i < rest.size(); ++i)
    {
        // Query and fragment are cut before decoding, so an escaped "%3F" (3 * 16 + 15 = 63) still
        // puts a literal question mark in the file name.
        if (rest[i] == '?' || rest[i] == '#')
            break;
        // Both digits must exist and be hexadecimal. A malformed escape such as "%zz", or a
        // percent sign at the end, is copied as it stands.
        if (rest[i] == '%' && i + 2 < rest.size() && HexValue(rest[i + 1]) >= 0 && HexValue(rest[i + 2]) >= 0)
        {
            path += static_cast<char>(HexValue(rest[i + 1]) * 16 + HexValue(rest[i + 2]));
            i += 2;
            continue;
        }
        path += rest[i];
    }
    // A decoded NUL would cut the path short behind the check.
    return path.find('\0') == std::string::npos ? path : std::string();
}

bool ReadLocalScript(const std::string& path, PacResult& result, std::string& script)
{
    auto fail = [&](const std::string& why) {
        result.errorCode = kScriptFetchFailed;
        result.error = why;
        return false;
    };
    // Non-blocking open: a FIFO in place of the file must not stall the download.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return fail("Cannot read the proxy auto-configuration file " + path + ": " + std::strerror(errno));
    // Tests the opened descriptor rather than the path, so the check covers the very file that is
    // read. A folder can also be opened read-only and is turned away here.
    struct stat info = {};
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))
    {
        close(fd);
        return fail("The proxy auto-configuration file " + path + " is not a regular file");
    }
    char piece[16384];
    for (;;)
    {
        const ssize_t got = read(fd, piece, sizeof piece);
        if (got < 0 && errno == EINTR)
            continue;
        // Zero is the end of the file and the only way to succeed. The descriptor is closed on
        // this path and on the size failure below.
        if (got <= 0)
        {
            close(fd);
            if (got < 0)
                return fail("Cannot read the proxy auto-configuration file " + path);
            return true;
        }
        script.append(piece, static_cast<size_t>(got));
        if (script.size() > kMaxScriptSize)
        {
            close(fd);
            return fail("The proxy auto-configuration script is too large");
        }
    }
}

bool FetchScript(const std::string& pacUrl, const HttpStreamLimits& limits, PacResult& result, std::string& script)
{
    // Empty also means a file URL that was refused, for example one with "%00" in it. Such a URL
    // falls through to the scheme test below and fails there.
    const std::string localPath = LocalPathOfFileUrl(pacUrl);
    if (!localPath.empty())
        return ReadLocalScript(localPath, result, script);
    const UrlParts url = ParseUrl(pacUrl);
    if (!url.valid || (url.scheme != "http" && url.scheme != "https"))
    {
        result.errorCode = kScriptFetchFailed;
        result.error = "The proxy auto-configuration URL is not usable";
        return false;
    }
    HttpMessage message;
    message.url = url.normalized;
    message.headers = {{"User-Agent", "Tessel Installer"}};
    HttpPullStream stream(message);
    // A default entry is what ParsePacAnswer uses for DIRECT. The script decides which proxy to
    // use, so it cannot itself be fetched through that decision.
    stream.SetProxy(ProxyEntry());
    stream.SetAutoRedirect(true);
    stream.SetLimits(limits);
    // Unlike the local reader's version, this also copies the stream's timeout and cancel flags,
    // so the caller can tell those apart from other failures.
    auto fail = [&](const std::string& why) {
        result.errorCode = kScriptFetchFailed;
        result.error = why;
        result.timedOut = stream.TimedOut();
        result.cancelled = stream.Cancelled();
        return false;
    };
    if (!stream.Open())
        return fail("Cannot fetch the proxy auto-configuration script: " + stream.GetError().failureReason);
    const long status = stream.GetResponseStatusCode();
    // Without this test the body of an error page, such as a 404, would be evaluated as a script.
    if (status < 200 || status > 299)
        return fail("Cannot fetch the proxy auto-configuration script: HTTP status " + std::to_string(status));
    char piece[16384];
    for (;;)
    {
        const long got = stream.Read(piece, sizeof piece);
        if (got == 0)
            break;
        if (got < 0)
            return fail("Cannot fetch the proxy auto-configuration script: " + stream.GetError().failureReason);
        script.append(piece, static_cast<size_t>(got));
        if (script.size() > kMaxScriptSize)
            return fail("The proxy auto-configuration script is too large");
    }
    return true;
}

// The outcome of one evaluation. answer is set only when ok is true; otherwise error holds the
// reason, and at most one of timedOut and cancelled is set.
struct EvaluatorRun
{
    bool ok = false;
    bool timedOut = false;
    bool cancelled = false;
    std::string answer;
    std::string error;
};

// Setting -1 makes a second call harmless. Without it a later close could hit an unrelated file
// that was given the same descriptor number.
void CloseFd(int& fd)
{
    if (fd >= 0)
        close(fd);
    fd = -1;
}

// One evaluator process: its standard input is a socket (a write to a child that died
// early must not raise SIGPIPE in the installer), its output and errors are pipes.
class EvaluatorProcess
{
public:
    // Ends the child on every early return from Run. After a normal end m_pid is already -1 and
    // Kill does nothing.
    ~EvaluatorProcess()
    {
        Kill();
        CloseFd(m_input);
        CloseFd(m_output);
        CloseFd(m_errors);
    }

    bool Start(const std::string& program, const std::string& url, const std::string& host, std::string& why)
    {
        int input[2] = {-1, -1};
        int output[2] = {-1, -1};
        int errors[2] = {-1, -1};
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, input) != 0 || pipe2(output, O_CLOEXEC) != 0 ||
            pipe2(errors, O_CLOEXEC) != 0)
        {
            // The text is built before the cleanup because close may change errno. All six
            // descriptors start at -1, so those never opened are skipped.
            why = std::string("Cannot make the evaluator's pipes: ") + std::strerror(errno);
            for (int* fd : {&input[0], &input[1], &output[0], &output[1], &errors[0], &errors[1]})
                CloseFd(*fd);
            return false;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The duplicates on 0, 1 and 2 lose the close-on-exec flag and survive into the child,
        // while the originals close at exec.
        posix_spawn_file_actions_adddup2(&actions, input[1], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions, errors[1], STDERR_FILENO);
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
        // Whatever another thread opened without close-on-exec stays here.
        posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
#endif
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        sigset_t none;
        sigemptyset(&none);
        sigset_t defaults;
        sigemptyset(&defaults);
        // An ignored SIGPIPE and a blocked signal mask would both be inherited through exec, so
        // the child gets the default action and an empty mask.
        sigaddset(&defaults, SIGPIPE);
        posix_spawnattr_setsigmask(&attributes, &none);
        posix_spawnattr_setsigdefault(&attributes, &defaults);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
        std::vector<char*> argv = {const_cast<char*>(program.c_str()), const_cast<char*>(url.c_str()),
                                   const_cast<char*>(host.c_str()), nullptr};
        // No environment: the script's answer must not depend on ours.
        char* environment[] = {nullptr};
        const int rc = posix_spawn(&m_pid, program.c_str(), &actions, &attributes, argv.data(), environment);
        posix_spawnattr_destroy(&attributes);
        posix_spawn_file_actions_destroy(&actions);
        // The parent must give up the child's ends. While it held a write end, the output pipes
        // would never report end of file, and Run waits for that before it reaps the child.
        CloseFd(input[1]);
        CloseFd(output[1]);
        CloseFd(errors[1]);
        // Stored before rc is tested, so the destructor closes them when the spawn failed too.
        m_input = input[0];
        m_output = output[0];
        m_errors = errors[0];
        if (rc != 0)
        {
            m_pid = -1;
            why = "Cannot start the evaluator " + program + ": " + std::strerror(rc);
            return false;
        }
        // Drain reads until nothing is left, and send offers the whole remaining script; on
        // blocking descriptors either could hang past the deadline.
        for (int fd : {m_input, m_output, m_errors})
            fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
        return true;
    }

    // Feeds the script and collects the output until the child ends. Gives up (and
    // kills it) at the deadline or when the cancel test says stop.
    void Run(const std::string& script, Clock::time_point deadline, const HttpStreamLimits& limits,
             EvaluatorRun& run)
    {
        size_t written = 0;
        std::string output;
        std::string errors;
        int status = 0;
        bool exited = false;
        while (!exited)
        {
            if (limits.cancelled && limits.cancelled())
            {
                run.cancelled = true;
                run.error = "the evaluation was cancelled";
                return;
            }
            // Tested before each wait, so the timeout given to poll is positive: with 5 ms left it
            // is 5, with 500 ms left it is 20. A negative one would wait without limit.
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0)
            {
                run.timedOut = true;
                run.error = "no answer within " + std::to_string(kPacEvaluationTimeoutMs / 1000) + " seconds";
                return;
            }
            pollfd fds[3];
            nfds_t count = 0;
            if (m_output >= 0)
                fds[count++] = {m_output, POLLIN, 0};
            if (m_errors >= 0)
                fds[count++] = {m_errors, POLLIN, 0};
            if (m_input >= 0)
                fds[count++] = {m_input, POLLOUT, 0};
            // The result is not needed: poll only paces the loop, and the calls below find out for
            // themselves whether a descriptor is ready.
            if (count > 0)
                poll(fds, count, static_cast<int>(std::min<long long>(left, kPollSliceMs)));
            if (m_input >= 0)
            {
                const ssize_t sent = send(m_input, script.data() + written, script.size() - written, MSG_NOSIGNAL);
                if (sent > 0)
                    written += static_cast<size_t>(sent);
                // Closing the socket tells the child that the script is complete; an empty script
                // closes it on the first pass. A send error, such as a child that stopped reading,
                // also just closes it, since the exit status decides the outcome.
                if (written == script.size() || (sent < 0 && errno != EAGAIN && errno != EINTR))
                    CloseFd(m_input);
            }
            Drain(m_output, output);
            Drain(m_errors, errors);
            // The child is reaped only after both pipes reached their end, so no output is lost. A
            // child that closes its outputs but keeps running is still polled here, up to the
            // deadline.
            if (m_output < 0 && m_errors < 0)
            {
                const pid_t done = waitpid(m_pid, &status, WNOHANG);
                if (done == m_pid)
                    exited = true;
                else if (count == 0)
                    poll(nullptr, 0, static_cast<int>(std::min<long long>(left, kPollSliceMs)));
            }
        }
        // The child has been reaped and its number may be reused, so Kill must not signal it any
        // more.
        m_pid = -1;
        while (!errors.empty() && (errors.back() == '\n' || errors.back() == '\r'))
            errors.pop_back();
        // Only exit status 0 counts as success, and anything the child wrote to its error stream
        // is then ignored. On failure that text is preferred over the bare status or signal
        // number.
        if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
        {
            run.ok = true;
            run.answer = output;
            return;
        }
        if (!errors.empty())
            run.error = errors;
        else if (WIFSIGNALED(status))
            run.error = "the evaluator ended with signal " + std::to_string(WTERMSIG(status));
        else
            run.error = "the evaluator ended with status " + std::to_string(WEXITSTATUS(status));
    }

private:
    static void Drain(int& fd, std::string& into)
    {
        if (fd < 0)
            return;
        char piece[4096];
        for (;;)
        {
            const ssize_t got = read(fd, piece, sizeof piece);
            if (got > 0)
            {
                // Past the cap the data is read and dropped, because a child writing to a full
                // pipe would block and never exit. The last piece kept may exceed the cap by up to
                // 4095 bytes.
                if (into.size() < kMaxOutputSize)
                    into.append(piece, static_cast<size_t>(got));
                continue;
            }
            // Zero is the end of the stream. EAGAIN and EINTR leave the descriptor open for the
            // next pass of the loop in Run.
            if (got == 0 || (errno != EAGAIN && errno != EINTR))
                CloseFd(fd);
            return;
        }
    }

    void Kill()
    {
        // The guard matters: kill with 0 or -1 as the process number would signal a whole process
        // group or every process it may reach.
        if (m_pid <= 0)
            return;
        kill(m_pid, SIGKILL);
        while (waitpid(m_pid, nullptr, 0) < 0 && errno == EINTR)
        {
        }
        m_pid = -1;
    }

    pid_t m_pid = -1;
    int m_input = -1;
    int m_output = -1;
    int m_errors = -1;
};

EvaluatorRun RunEvaluator(const std::string& script, const std::string& url, const std::string& host,
                          const HttpStreamLimits& limits)
{
    EvaluatorRun run;
    // The time allowance covers starting and running the evaluator but not fetching the script,
    // which is already done.
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(kPacEvaluationTimeoutMs);
    const std::string program = GetPacEvaluatorPath();
    if (program.empty() || access(program.c_str(), X_OK) != 0)
    {
        run.error = "the evaluator program " + (program.empty() ? std::string(kEvaluatorName) : program) +
                    " is missing";
        return run;
    }
    EvaluatorProcess process;
    if (!process.Start(program, url, host, run.error))
        return run;
    process.Run(script, deadline, limits, run);
    return run;
}

} // namespace

// Keeps the script's order of preference and skips entries it cannot use instead of failing.
// "PROXY p:8080; DIRECT" gives an http entry followed by a default one.
std::vector<ProxyEntry> ParsePacAnswer(const std::string& answer, bool httpsTarget)
{
    std::vector<ProxyEntry> entries;
    std::stringstream items(answer);
    std::string item;
    while (std::getline(items, item, ';'))
    {
        item = Trim(item);
        if (item.empty())
            continue;
        const size_t space = item.find_first_of(" \t");
        // With no blank in the item, space is npos and the whole item becomes the keyword, so
        // "DIRECT" works without an address.
        std::string keyword = item.substr(0, space);
        for (char& c : keyword)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        const std::string address = space == std::string::npos ? std::string() : Trim(item.substr(space));
        if (keyword == "DIRECT")
        {
            entries.push_back(ProxyEntry());
            continue;
        }
        std::string scheme;
        if (keyword == "PROXY" || keyword == "HTTP")
            scheme = "http";
        else if (keyword == "HTTPS")
            scheme = "https";
        else if (keyword == "SOCKS" || keyword == "SOCKS4")
            scheme = "socks4";
        else if (keyword == "SOCKS5")
            scheme = "socks5";
        else
            continue;
        ProxyEntry entry;
        if (address.empty() || address.find("://") != std::string::npos ||
            !ParseProxyAddress(scheme + "://" + address, httpsTarget ? ProxyType::HTTPS : ProxyType::HTTP, entry))
            continue;
        entries.push_back(entry);
    }
    return entries;
}

PacResult ExecuteProxyAutoConfig(const std::string& pacUrl, const std::string& targetUrl,
                                 const HttpStreamLimits& limits)
{
    PacResult result;
    std::string script;
    if (!FetchScript(pacUrl, limits, result, script))
        return result;
    const UrlParts target = ParseUrl(targetUrl);
    if (!target.valid)
    {
        result.errorCode = kScriptEvaluationFailed;
        result.error = "The target URL is not usable";
        return result;
    }
    const EvaluatorRun run = RunEvaluator(script, target.normalized, target.host, limits);
    if (!run.ok)
    {
        result.errorCode = kScriptEvaluationFailed;
        result.timedOut = run.timedOut;
        result.cancelled = run.cancelled;
        result.error = "The proxy auto-configuration script failed: " + run.error;
        return result;
    }
    result.proxies = ParsePacAnswer(run.answer, target.scheme == "https");
    // An answer without a usable entry is an error and not a direct connection; only an explicit
    // DIRECT means that.
    if (result.proxies.empty())
    {
        result.errorCode = kScriptEvaluationFailed;
        result.error = "The proxy auto-configuration script returned no usable entry";
        return result;
    }
    result.ok = true;
    return result;
}

void SetPacEvaluatorPath(const std::string& path)
{
    std::lock_guard<std::mutex> lock(g_pathLock);
    g_evaluatorPath = path;
}

// A path set by SetPacEvaluatorPath wins; setting an empty one brings back the default inside the
// bundle. The lock is released before the bundle is looked up, and an empty return means no bundle
// root is known.
std::string GetPacEvaluatorPath()
{
    {
        std::lock_guard<std::mutex> lock(g_pathLock);
        if (!g_evaluatorPath.empty())
            return g_evaluatorPath;
    }
    const wxString root = GetMainBundleRoot();
    if (root.empty())
        return std::string();
    return std::string(root.utf8_str()) + "/Contents/MacOS/" + kEvaluatorName;
}

} // namespace platform
