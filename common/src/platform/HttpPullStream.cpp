/*
 * Fetches one HTTP response over libcurl's multi interface and lets the caller pull the body at
 * its own pace. No thread runs behind it: the transfer moves on only inside Open, Read,
 * HasBytesAvailable and WaitForBytes, which drive curl, and curl calls back with header lines and
 * body pieces. Open walks the redirects leg by leg and, within a leg, the proxy candidates until
 * one answers. Body bytes go straight into the buffer of a waiting Read, or else into an internal
 * buffer that pauses the transfer when it is full.
 */
#include "platform/HttpPullStream.h"

#include "platform/CurlGlobal.h"
#include "platform/ProxyAutoConfig.h"
#include "platform/UrlParts.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstring>
#include <mutex>

namespace platform {
namespace {

using Clock = std::chrono::steady_clock;

// Received bytes wait here only while the reader has not asked for them; past this
// mark the transfer is paused, so memory stays flat however fast the wire is.
constexpr size_t kHighWater = 1u << 20;
// Waits are cut into slices of this length, so the cancel test is asked again about every 100 ms
// even on a silent connection.
constexpr long kWaitSliceMs = 100;
constexpr int kMaxRedirects = 20;

// Guards g_testCaFile, which all streams of the process share; readers take a copy under the lock.
std::mutex g_caLock;
std::string g_testCaFile;

std::string TestCaFile()
{
    std::lock_guard<std::mutex> lock(g_caLock);
    return g_testCaFile;
}

// Header names and authentication schemes are compared without regard to case. The unsigned char
// parameter matters: tolower is undefined for negative values, which a plain char above 127 may
// be.
std::string Lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// Whole milliseconds, rounded down, and 0 once the deadline has passed. Callers take 0 as expired,
// so the last fraction of a millisecond is not waited for.
long RemainingMs(Clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<long>(left) : 0;
}

unsigned long CurlAuthBits(unsigned methods)
{
    unsigned long bits = 0;
    if (methods & kAuthBasic)
        bits |= CURLAUTH_BASIC;
    if (methods & kAuthDigest)
        bits |= CURLAUTH_DIGEST;
    if (methods & kAuthNtlm)
        bits |= CURLAUTH_NTLM;
    if (methods & kAuthNegotiate)
        bits |= CURLAUTH_NEGOTIATE;
    return bits;
}

} // namespace

// All state of a stream, and the object curl's callbacks get as their user pointer; it therefore
// has to stay at one address while a transfer exists. Some fields belong to the whole stream
// (message, settings, limits, legUrl), others to one exchange; ResetExchange clears the latter
// before each attempt.
struct HttpPullStream::Impl
{
    // One header block: the status line's code and the fields in the order they came, repeated
    // names included.
    struct Block
    {
        long code = 0;
        std::vector<std::pair<std::string, std::string>> headers;
    };

    // A working copy: a followed redirect may change its method, drop its body and clear the
    // server credentials.
    HttpMessage message;
    // At most one of settings and proxy is set, since each setter clears the other. With neither,
    // the connection is direct.
    std::optional<ProxySettings> settings;
    std::optional<ProxyEntry> proxy;
    bool autoRedirect = false;
    HttpStreamLimits limits;

    CURLM* multi = nullptr;
    CURL* easy = nullptr;
    curl_slist* headerList = nullptr;
    // curl writes into this array while the handle exists, so it must outlive the handle.
    char errorBuffer[CURL_ERROR_SIZE] = {};
    std::string proxyText;
    std::string noProxyText;
    bool proxyHasCredentials = false;

    std::string legUrl; // the URL of the leg being fetched (redirects followed here)
    // Set when the leg ended in a redirect to follow; Open reads it to decide between another leg
    // and success.
    std::optional<std::string> redirectTo;
    std::vector<ProxyEntry> candidates;

    bool opened = false;
    bool closed = false;
    // The block being received; it becomes final when its empty line arrives and the code is 200
    // or higher.
    Block current;
    Block final;
    // A response block is stored in final. It may still be replaced, for instance by the answer to
    // a retry with credentials.
    bool haveFinal = false;
    // The header phase is over and final will not change any more, or the transfer ended without a
    // response. Opening waits for this.
    bool headersDone = false;
    // The proxy refused the tunnel; final then holds just the proxy's status code and no fields.
    bool tunnelRefused = false;
    bool done = false;
    bool timedOut = false;
    bool cancelled = false;
    bool hasError = false;
    // Why a callback stopped the transfer. curl itself reports just a generic code for that, so
    // OnDone puts this text in its place.
    std::string abortReason;
    HttpStreamError error;

    // Body bytes the reader has not asked for yet; those before readPos are already handed out.
    std::vector<char> buffer;
    size_t readPos = 0;
    // The buffer of the Read in progress, null outside of one. OnWrite fills it first, which saves
    // a copy through the internal buffer.
    char* direct = nullptr;
    size_t directCap = 0;
    size_t directGot = 0;
    // curl holds a piece that OnWrite declined; nothing more arrives until Resume.
    bool paused = false;

    size_t Pending() const { return buffer.size() - readPos; }

    bool IsCancelled() const { return limits.cancelled && limits.cancelled(); }

    void SetError(HttpErrorDomain domain, long code, const std::string& description, const std::string& reason)
    {
        hasError = true;
        error.domain = domain;
        error.code = code;
        error.description = description;
        error.failureReason = reason;
    }

    // The name is matched without regard to case; when a field is repeated, the last value wins.
    std::optional<std::string> FinalHeader(const std::string& name) const
    {
        const std::string wanted = Lower(name);
        std::optional<std::string> value;
        for (const auto& header : final.headers)
            if (Lower(header.first) == wanted)
                value = header.second;
        return value;
    }

    // The body's end is given by Content-Length only without a transfer coding; with
    // one (chunked), the coding's own framing decides and the length is ignored.
    bool LengthFramed() const { return FinalHeader("Content-Length") && !FinalHeader("Transfer-Encoding"); }

    // Nothing may be thrown through the client's C code: a failure in a callback
    // ends the transfer as an error instead.
    template <typename Work>
    size_t Guarded(const char* failure, Work work)
    {
        try
        {
            return work();
        }
        catch (...)
        {
            // Zero differs from the length curl passed in, which makes curl end the transfer with
            // an error.
            abortReason = failure;
            return 0;
        }
    }

    static size_t HeaderCallback(char* data, size_t size, size_t count, void* user)
    {
        Impl* self = static_cast<Impl*>(user);
        return self->Guarded("Cannot process the response header", [&] { return self->OnHeader(data, size * count); });
    }

    static size_t WriteCallback(char* data, size_t size, size_t count, void* user)
    {
        Impl* self = static_cast<Impl*>(user);
        return self->Guarded("Cannot process the response body", [&] { return self->OnWrite(data, size * count); });
    }

    size_t OnHeader(const char* data, size_t length)
    {
        std::string line(data, length);
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
            line.pop_back();
        // A status line opens a new block and drops the one before, so the fields of an interim
        // answer or of a first 401 do not mix with the response's. For "HTTP/1.1 404 Not Found"
        // the number after the first space gives 404.
        if (line.compare(0, 5, "HTTP/") == 0)
        {
            current = Block();
            const size_t space = line.find(' ');
            if (space != std::string::npos)
                current.code = std::strtol(line.c_str() + space + 1, nullptr, 10);
            return length;
        }
        if (line.empty())
            return EndOfBlock() ? length : 0;
        const size_t text = line.find_first_not_of(" \t");
        if (text == std::string::npos)
        {
            // Only blanks where a field or the end of the header is due: most likely
            // a broken end-of-header line, so the body would be misread as fields.
            abortReason = "Malformed response header: a line of only white space";
            return 0;
        }
        if (text > 0)
        {
            // A folded continuation; before any field there is nothing to continue.
            if (!current.headers.empty())
                current.headers.back().second += " " + line.substr(text);
            return length;
        }
        // A line without a colon is skipped rather than treated as an error: the returned length
        // tells curl to go on.
        const size_t colon = line.find(':');
        if (colon == std::string::npos)
            return length;
        // Leading blanks go, trailing ones stay: "Name:  a b" gives "a b", and a value of blanks
        // alone becomes empty.
        std::string value = line.substr(colon + 1);
        const size_t start = value.find_first_not_of(" \t");
        value = start == std::string::npos ? std::string() : value.substr(start);
        current.headers.emplace_back(line.substr(0, colon), value);
        return length;
    }

    // A complete header block: an interim answer, a redirect that is being followed,
    // or the response itself.
    bool EndOfBlock()
    {
        const long code = current.code;
        // Interim answers such as 100 are passed over: final stays unset and the opening goes on
        // waiting.
        if (code < 200)
            return true;
        if (autoRedirect && code >= 300 && code < 400)
        {
            std::optional<std::string> location;
            for (const auto& header : current.headers)
                if (Lower(header.first) == "location")
                    location = header.second;
            const UrlParts from = ParseUrl(legUrl);
            // The location may be relative, so it is resolved against the leg's own URL. Without a
            // usable one the 3xx block falls through and is delivered as the response.
            const UrlParts to = location ? ResolveUrl(legUrl, *location) : UrlParts();
            if (to.valid)
            {
                if (to.scheme != "http" && to.scheme != "https")
                {
                    abortReason = "Redirect to an unsupported scheme refused";
                    return false;
                }
                // A request begun over TLS must not go on in clear text. The reason set here also
                // makes OpenLeg give up instead of trying the next proxy.
                if (from.scheme == "https" && to.scheme == "http")
                {
                    abortReason = "Redirect from https to http refused";
                    return false;
                }
                // Followed here rather than by the client, so that each leg gets the
                // proxy chosen for its own URL.
                redirectTo = to.normalized;
                // The redirect's block counts as an answer too: the leg's wait ends without an
                // error, and PrepareNextLeg reads the code from final.
                final = current;
                haveFinal = true;
                headersDone = true;
                return true;
            }
        }
        final = current;
        haveFinal = true;
        // With credentials set, the client answers a challenge by itself; whether this
        // block was the last word shows only when a body or the end arrives.
        const bool mayRetry = (code == 401 && message.serverCredentials.methods) ||
                              (code == 407 && (message.proxyCredentials.methods || proxyHasCredentials));
        if (!mayRetry)
            headersDone = true;
        return true;
    }

    // Takes one piece of the body: first into the waiting reader's buffer, then into the internal
    // one, or declines it by pausing.
    size_t OnWrite(const char* data, size_t length)
    {
        if (!haveFinal)
        {
            final = current;
            haveFinal = true;
        }
        // A body means that the block before it was the last word, also for a 401 that might have
        // been retried.
        headersDone = true;
        size_t used = 0;
        if (direct && directGot < directCap)
        {
            // With room for 4096 bytes, 1000 already there and 5000 arriving, 3096 go to the
            // reader and the other 1904 into the buffer.
            used = std::min(length, directCap - directGot);
            std::memcpy(direct + directGot, data, used);
            directGot += used;
        }
        if (used == length)
            return length;
        // Once the reader's buffer is full, or enough waits here, the transfer pauses:
        // the held piece then goes straight into the next read's buffer.
        const bool readerFull = direct && directGot == directCap;
        // Pausing is possible only when no byte of the piece was used: curl delivers the whole
        // piece again later, so bytes already taken would appear twice. A piece used in part is
        // therefore buffered to its end, and the buffer may pass the high-water mark by up to one
        // piece.
        if (used == 0 && (readerFull || Pending() >= kHighWater))
        {
            paused = true;
            return CURL_WRITEFUNC_PAUSE;
        }
        // Everything was handed out, so the space is used again from the start instead of growing
        // behind readPos.
        if (readPos == buffer.size())
        {
            buffer.clear();
            readPos = 0;
        }
        buffer.insert(buffer.end(), data + used, data + length);
        return length;
    }

    // Turns curl's result into the stream's outcome. The order counts: our own abort reason first,
    // then a body cut short, then a refused tunnel, and only then a plain error.
    void OnDone(CURLcode result)
    {
        done = true;
        // Set on failure as well, or the opening would go on waiting for a header that cannot
        // come.
        headersDone = true;
        if (result == CURLE_OK)
            return;
        if (!abortReason.empty())
        {
            SetError(HttpErrorDomain::Transfer, result, abortReason, abortReason);
            return;
        }
        // A body cut short of its Content-Length ends the stream; the caller's byte
        // count tells it apart. Without a length nothing else would, so it is an error.
        if (result == CURLE_PARTIAL_FILE && haveFinal && LengthFramed())
            return;
        if (result == CURLE_OPERATION_TIMEDOUT)
            timedOut = true;
        long connectCode = 0;
        curl_easy_getinfo(easy, CURLINFO_HTTP_CONNECTCODE, &connectCode);
        // The tunnel request got an answer such as 407 but no server was reached. This is made
        // into a response with that code, not an error, so the caller can see the status and
        // supply proxy credentials.
        if (!haveFinal && connectCode >= 300)
        {
            final = Block();
            final.code = connectCode;
            haveFinal = true;
            tunnelRefused = true;
            return;
        }
        long osErrno = 0;
        curl_easy_getinfo(easy, CURLINFO_OS_ERRNO, &osErrno);
        const std::string reason = errorBuffer[0] ? std::string(errorBuffer) : std::string(curl_easy_strerror(result));
        // For a failed connect, send or receive the system's own code says more than curl's, so it
        // is reported under its own domain whenever curl has one.
        if (osErrno != 0 && (result == CURLE_COULDNT_CONNECT || result == CURLE_RECV_ERROR || result == CURLE_SEND_ERROR))
            SetError(HttpErrorDomain::Posix, osErrno, curl_easy_strerror(result), reason);
        else
            SetError(HttpErrorDomain::Transfer, result, curl_easy_strerror(result), reason);
    }

    void ProcessMessages()
    {
        int left = 0;
        // The queue is read until it is empty; the end of the transfer shows up here and not in
        // the return value of perform.
        while (CURLMsg* msg = curl_multi_info_read(multi, &left))
            if (msg->msg == CURLMSG_DONE && msg->easy_handle == easy)
                OnDone(msg->data.result);
    }

    bool HaveData() const { return Pending() > 0 || directGot > 0; }

    // One round of transfer work; waits up to waitMs for the sockets when nothing
    // came in without waiting.
    void Pump(long waitMs)
    {
        int running = 0;
        curl_multi_perform(multi, &running);
        ProcessMessages();
        // Returns at once when there is something to act on; a waitMs of 0 makes this one round
        // that does not block.
        if (done || HaveData() || waitMs <= 0)
            return;
        // Unlike curl_multi_wait, this call also sleeps when there are no sockets yet, so the
        // loops above it do not spin during a name lookup.
        curl_multi_poll(multi, nullptr, 0, static_cast<int>(waitMs), nullptr);
        curl_multi_perform(multi, &running);
        ProcessMessages();
    }

    void Resume()
    {
        if (paused && easy)
        {
            // Cleared before the call, because curl may deliver the held piece from inside
            // curl_easy_pause, and OnWrite may then pause again; clearing afterwards would lose
            // that.
            paused = false;
            curl_easy_pause(easy, CURLPAUSE_CONT);
        }
    }

    // Runs the transfer until the condition holds, the bound passes (an error, marked
    // as a time-out) or the cancel test says stop (an error, marked as cancelled).
    template <typename Condition>
    void WaitUntil(Condition done, long timeoutMs, const char* timeoutReason)
    {
        const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
        // Here done is the condition passed in, not the member of that name. It is tested before
        // the cancel test and the deadline, so a result that has already arrived wins over both.
        while (!done() && !hasError)
        {
            if (IsCancelled())
            {
                cancelled = true;
                SetError(HttpErrorDomain::Transfer, CURLE_ABORTED_BY_CALLBACK, "Operation cancelled",
                         "The transfer was cancelled");
                return;
            }
            const long left = RemainingMs(deadline);
            if (left == 0)
            {
                timedOut = true;
                SetError(HttpErrorDomain::Transfer, CURLE_OPERATION_TIMEDOUT,
                         curl_easy_strerror(CURLE_OPERATION_TIMEDOUT), timeoutReason);
                return;
            }
            // The last slice is shortened to what is left, so the bound is not overrun by a full
            // slice.
            Pump(std::min(left, kWaitSliceMs));
        }
    }

    size_t TakeBuffered(char* out, size_t size)
    {
        // Hands out what is there without waiting for more: 100 bytes waiting and 4096 asked for
        // give 100.
        const size_t count = std::min(size, Pending());
        std::memcpy(out, buffer.data() + readPos, count);
        readPos += count;
        if (readPos == buffer.size())
        {
            buffer.clear();
            readPos = 0;
        }
        return count;
    }

    // The candidates for the current leg's URL, in order: the explicit one, or the
    // system settings' choice with a proxy auto-configuration answer expanded.
    bool BuildCandidates()
    {
        // Both are rebuilt for each leg, since another URL may call for another proxy.
        // ResetExchange leaves them alone, because they serve all attempts of the leg.
        candidates.clear();
        noProxyText.clear();
        if (proxy)
        {
            candidates.push_back(*proxy);
            return true;
        }
        if (!settings)
        {
            // No proxy configured: one default entry, so that the loop over the candidates still
            // makes one attempt.
            candidates.push_back(ProxyEntry());
            return true;
        }
        for (const ProxyEntry& entry : CopyProxiesForUrl(*settings, legUrl))
        {
            if (entry.type != ProxyType::AutoConfigurationURL)
            {
                candidates.push_back(entry);
                // The list of exceptions belongs to entries taken straight from the settings; when
                // a script alone supplies the candidates, it stays empty.
                noProxyText = settings->noProxy;
                continue;
            }
            const PacResult pac = ExecuteProxyAutoConfig(entry.pacUrl, legUrl, limits);
            if (!pac.ok)
            {
                // The script's own cancel or time-out is passed on, so the caller sees the same
                // flags as for a failed transfer.
                if (pac.cancelled)
                    cancelled = true;
                if (pac.timedOut)
                    timedOut = true;
                SetError(HttpErrorDomain::Transfer, pac.errorCode, "Proxy auto-configuration failed", pac.error);
                return false;
            }
            // The script may name several proxies; they keep its order, and FTP ones are left out
            // as no use for an HTTP request.
            for (const ProxyEntry& answer : pac.proxies)
                if (answer.type != ProxyType::FTP)
                    candidates.push_back(answer);
        }
        if (candidates.empty())
        {
            SetError(HttpErrorDomain::Transfer, CURLE_COULDNT_RESOLVE_PROXY, "Proxy auto-configuration failed",
                     "The script returned no usable proxy");
            return false;
        }
        return true;
    }

    bool UseCandidate(const ProxyEntry& entry)
    {
        // Everything but a direct connection needs a host. The error set here does not end the
        // leg: OpenLeg goes on to the next candidate.
        if (entry.type != ProxyType::None && entry.host.empty())
        {
            SetError(HttpErrorDomain::Transfer, CURLE_COULDNT_RESOLVE_PROXY, "Invalid proxy setting",
                     "The proxy setting names no host");
            return false;
        }
        proxyText = CurlProxyString(entry);
        // Tells EndOfBlock that curl may answer a 407 by itself, so such a block is not yet taken
        // as the response.
        proxyHasCredentials = !entry.user.empty();
        return true;
    }

    // Forgets what an earlier attempt or leg left, so nothing of it is mistaken for
    // this exchange's outcome.
    void ResetExchange()
    {
        // First of all the old transfer goes, as its callbacks would write into the fields cleared
        // below. The cancelled flag is not among them and keeps its value.
        Stop();
        current = Block();
        final = Block();
        haveFinal = false;
        headersDone = false;
        tunnelRefused = false;
        done = false;
        timedOut = false;
        hasError = false;
        abortReason.clear();
        error = HttpStreamError();
        errorBuffer[0] = '\0';
        // This also drops body bytes that came along with a redirect's header.
        buffer.clear();
        readPos = 0;
        paused = false;
        redirectTo.reset();
    }

    // Sends the current leg's request through each candidate in turn until one gives
    // a response; a cancel, or a refusal of our own, ends the attempts.
    bool OpenLeg()
    {
        if (!BuildCandidates())
            return false;
        for (size_t i = 0; i < candidates.size(); ++i)
        {
            ResetExchange();
            // The bound starts anew for each candidate and each leg: with three silent proxies and
            // a limit of 10 seconds, opening can take about 30.
            if (UseCandidate(candidates[i]) && Start())
                WaitUntil([this] { return headersDone; }, limits.openTimeoutMs, "No response from the server in time");
            // Any response counts as success, a 404 or a refused tunnel included; just a missing
            // answer leads on to the next proxy.
            if (!hasError)
                return true;
            // Once a server has answered, the request is not repeated through another proxy, where
            // it might take effect twice.
            if (cancelled || haveFinal || !abortReason.empty())
                return false;
        }
        return false;
    }

    // A followed redirect: the next leg goes to the new URL, with the proxy chosen
    // for it and without the server's credentials when the host changes.
    void PrepareNextLeg()
    {
        const UrlParts from = ParseUrl(legUrl);
        const UrlParts to = ParseUrl(*redirectTo);
        // A change of scheme or port counts as well as one of host. Proxy credentials are kept.
        if (from.scheme != to.scheme || from.host != to.host || from.port != to.port)
            message.serverCredentials = HttpCredentials();
        const long code = final.code;
        // 303 turns any method but HEAD into GET, and 301 and 302 do so for POST alone. A PUT
        // answered by 302, or a POST answered by 307, is sent again with its method and body.
        if (code == 303 || ((code == 301 || code == 302) && message.method == "POST"))
        {
            if (message.method != "HEAD")
                message.method = "GET";
            message.body.clear();
        }
        legUrl = *redirectTo;
    }

    void ApplyCredentials(const HttpCredentials& credentials, CURLoption userOption, CURLoption passwordOption,
                          CURLoption methodsOption)
    {
        // No methods means that no credentials were set, and the handle's earlier options stay in
        // force.
        if (!credentials.methods)
            return;
        const std::string user =
            credentials.domain.empty() ? credentials.user : credentials.domain + "\\" + credentials.user;
        curl_easy_setopt(easy, userOption, user.c_str());
        curl_easy_setopt(easy, passwordOption, credentials.password.c_str());
        curl_easy_setopt(easy, methodsOption, CurlAuthBits(credentials.methods));
    }

    // Creates and configures the handles for one attempt. On failure whatever was created stays in
    // the members, for the next ResetExchange or Close to free.
    bool Start()
    {
        EnsureCurlInitialized();
        multi = curl_multi_init();
        easy = curl_easy_init();
        if (!multi || !easy)
        {
            SetError(HttpErrorDomain::Transfer, CURLE_OUT_OF_MEMORY, "Cannot create the HTTP transfer", "");
            return false;
        }
        curl_easy_setopt(easy, CURLOPT_URL, legUrl.c_str());
        curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
        curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
        curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errorBuffer);
        curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, 65536L);
        // The open bound is the one deadline for name lookup, connect and handshake
        // (the client's own timer would race it with another outcome). A lookup still
        // running when the transfer goes is left to finish alone: tearing down never
        // waits on a silent name server.
        curl_easy_setopt(easy, CURLOPT_QUICK_EXIT, 1L);
        // Keeps the proxy's answer to the tunnel request away from OnHeader, where its 200 would
        // pass for the server's response. OnDone asks curl for that code instead.
        curl_easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
        curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
        curl_easy_setopt(easy, CURLOPT_PROXY_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(easy, CURLOPT_PROXY_SSL_VERIFYHOST, 2L);
        const std::string ca = TestCaFile();
        if (!ca.empty())
        {
            curl_easy_setopt(easy, CURLOPT_CAINFO, ca.c_str());
            curl_easy_setopt(easy, CURLOPT_PROXY_CAINFO, ca.c_str());
        }
        // Always explicit, so the client never falls back to the environment itself.
        curl_easy_setopt(easy, CURLOPT_PROXY, proxyText.c_str());
        curl_easy_setopt(easy, CURLOPT_NOPROXY, noProxyText.c_str());

        if (message.method.empty() || message.method == "GET")
            curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
        else
        {
            curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, message.method.c_str());
            if (!message.body.empty())
            {
                // The size is given explicitly because a body may contain zero bytes. curl does
                // not copy the data but reads it from the message, which must stay unchanged while
                // the transfer runs.
                curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(message.body.size()));
                curl_easy_setopt(easy, CURLOPT_POSTFIELDS, message.body.data());
            }
        }
        // Only the message's own headers: the client's default Accept and Expect go.
        headerList = curl_slist_append(headerList, "Accept:");
        headerList = curl_slist_append(headerList, "Expect:");
        for (const auto& header : message.headers)
        {
            // curl's notation: "Name;" sends the field with an empty value, while "Name:" would
            // remove it, as done above for Accept and Expect.
            const std::string line =
                header.second.empty() ? header.first + ";" : header.first + ": " + header.second;
            headerList = curl_slist_append(headerList, line.c_str());
        }
        // curl keeps the pointer and not a copy, so the list is freed in Stop, after the handle.
        curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headerList);
        curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Impl::HeaderCallback);
        curl_easy_setopt(easy, CURLOPT_HEADERDATA, this);
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Impl::WriteCallback);
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);

        // Credentials in a proxy setting answer whatever scheme the proxy asks for.
        curl_easy_setopt(easy, CURLOPT_PROXYAUTH, CURLAUTH_ANY);
        ApplyCredentials(message.serverCredentials, CURLOPT_USERNAME, CURLOPT_PASSWORD, CURLOPT_HTTPAUTH);
        // Comes after the general CURLAUTH_ANY on purpose: explicit proxy credentials narrow the
        // schemes to their own.
        ApplyCredentials(message.proxyCredentials, CURLOPT_PROXYUSERNAME, CURLOPT_PROXYPASSWORD, CURLOPT_PROXYAUTH);
        // This only registers the transfer; the connection begins with the first Pump.
        if (curl_multi_add_handle(multi, easy) != CURLM_OK)
        {
            SetError(HttpErrorDomain::Transfer, CURLE_FAILED_INIT, "Cannot start the HTTP transfer", "");
            return false;
        }
        return true;
    }

    // Frees the handles in the order curl needs: detach, then the transfer, then the multi handle,
    // and last the header list the transfer pointed to. The null pointers make a second call
    // harmless. The response header and buffered bytes stay.
    void Stop()
    {
        if (multi && easy)
            curl_multi_remove_handle(multi, easy);
        if (easy)
            curl_easy_cleanup(easy);
        if (multi)
            curl_multi_cleanup(multi);
        if (headerList)
            curl_slist_free_all(headerList);
        easy = nullptr;
        multi = nullptr;
        headerList = nullptr;
    }
};

HttpPullStream::HttpPullStream(const HttpMessage& message) : m_impl(new Impl)
{
    m_impl->message = message;
}

HttpPullStream::~HttpPullStream()
{
    Close();
}

void HttpPullStream::SetProxySettings(const ProxySettings& settings)
{
    m_impl->settings = settings;
    m_impl->proxy.reset();
}

void HttpPullStream::SetProxy(const ProxyEntry& entry)
{
    m_impl->proxy = entry;
    m_impl->settings.reset();
}

void HttpPullStream::SetAutoRedirect(bool on)
{
    m_impl->autoRedirect = on;
}

void HttpPullStream::SetLimits(const HttpStreamLimits& limits)
{
    m_impl->limits = limits;
}

bool HttpPullStream::Open()
{
    Impl& d = *m_impl;
    // A second call does not send the request again; it returns how the first one went.
    if (d.opened || d.closed)
        return !d.hasError;
    d.opened = true;
    d.legUrl = d.message.url;
    for (int redirects = 0;; ++redirects)
    {
        if (!d.OpenLeg())
            return false;
        if (!d.redirectTo)
            return true;
        // Twenty redirects are followed; if leg 21 redirects as well, this is an error. The reset
        // first removes that redirect's block, so it does not show as the response.
        if (redirects == kMaxRedirects)
        {
            d.ResetExchange();
            d.SetError(HttpErrorDomain::Transfer, CURLE_TOO_MANY_REDIRECTS, curl_easy_strerror(CURLE_TOO_MANY_REDIRECTS),
                       "Maximum (20) redirects followed");
            return false;
        }
        d.PrepareNextLeg();
    }
}

HttpStreamStatus HttpPullStream::GetStatus() const
{
    const Impl& d = *m_impl;
    if (d.closed)
        return HttpStreamStatus::Closed;
    if (!d.opened)
        return HttpStreamStatus::NotOpen;
    // Bytes still waiting come before an error or the end, so a caller that goes by the status
    // reads them all first.
    if (d.Pending() > 0)
        return HttpStreamStatus::Open;
    if (d.hasError)
        return HttpStreamStatus::Error;
    if (d.done)
        return HttpStreamStatus::AtEnd;
    return d.headersDone ? HttpStreamStatus::Open : HttpStreamStatus::Opening;
}

bool HttpPullStream::HasBytesAvailable()
{
    Impl& d = *m_impl;
    // True means that a read will not block, which also holds at the end and after an error. While
    // paused, curl holds a piece ready to deliver.
    if (d.Pending() > 0 || d.done || d.hasError || d.paused)
        return true;
    if (!d.multi)
        return false;
    // Readable sockets mean a read will find data; the read then lands it straight in
    // the caller's buffer.
    int ready = 0;
    curl_multi_wait(d.multi, nullptr, 0, 0, &ready);
    if (ready > 0)
        return true;
    // Nothing to read on the sockets, but curl may still have work such as a connect to carry on;
    // one round without waiting does it.
    d.Pump(0);
    return d.Pending() > 0 || d.done || d.hasError;
}

bool HttpPullStream::WaitForBytes(long milliseconds)
{
    Impl& d = *m_impl;
    // With the transfer released nothing new can arrive, so what is already known is the answer.
    if (!d.multi)
        return d.Pending() > 0 || d.done || d.hasError;
    if (d.paused)
        return true;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(milliseconds);
    while (!(d.Pending() > 0 || d.done || d.hasError))
    {
        const long left = RemainingMs(deadline);
        // Running out of time here is no error: nothing is recorded and the caller may wait again,
        // unlike in Read.
        if (left == 0)
            return false;
        d.Pump(std::min(left, kWaitSliceMs));
    }
    return true;
}

// Returns the number of bytes, 0 at the end of the body and -1 on an error. It may give fewer than
// size, as it comes back with the first data.
long HttpPullStream::Read(char* out, size_t size)
{
    Impl& d = *m_impl;
    if (size == 0)
        return 0;
    // Older bytes go first, before any that a resumed transfer would bring; this keeps the body in
    // order, and an error shows once they are used up.
    if (d.Pending() > 0)
    {
        return static_cast<long>(d.TakeBuffered(out, size));
    }
    if (d.hasError)
        return -1;
    if (d.done)
        return 0;
    // No transfer and no end seen: the stream was not opened, or it was released early.
    if (!d.multi)
        return -1;
    // Set before Resume, which may deliver the held piece at once; it then lands here directly.
    d.direct = out;
    d.directCap = size;
    d.directGot = 0;
    d.Resume();
    d.WaitUntil([&d] { return d.HaveData() || d.done; }, d.limits.readTimeoutMs, "No data from the server in time");
    const size_t got = d.directGot;
    // The memory is the caller's for this call alone, so no later callback may find it.
    d.direct = nullptr;
    d.directCap = 0;
    d.directGot = 0;
    // Data that came before an error is returned first; the next call reports the error.
    if (got > 0)
        return static_cast<long>(got);
    if (d.Pending() > 0)
        return static_cast<long>(d.TakeBuffered(out, size));
    return d.hasError ? -1 : 0;
}

void HttpPullStream::Close()
{
    Impl& d = *m_impl;
    d.Stop();
    // Closing a stream that was not opened leaves it usable, and Open still works afterwards.
    if (d.opened)
        d.closed = true;
}

void HttpPullStream::ReleaseTransfer()
{
    // Ends the network side but not the stream: status code, fields and buffered bytes can still
    // be read.
    m_impl->Stop();
}

bool HttpPullStream::HasResponseHeader() const
{
    // Both are needed: headersDone is also set when the transfer failed without an answer, and
    // haveFinal also while a 401 may still be retried.
    return m_impl->haveFinal && m_impl->headersDone;
}

long HttpPullStream::GetResponseStatusCode() const
{
    return HasResponseHeader() ? m_impl->final.code : 0;
}

std::optional<std::string> HttpPullStream::GetResponseHeader(const std::string& name) const
{
    if (!HasResponseHeader())
        return std::nullopt;
    return m_impl->FinalHeader(name);
}

unsigned HttpPullStream::GetOfferedAuthMethods(bool proxy) const
{
    const Impl& d = *m_impl;
    if (!HasResponseHeader())
        return 0;
    // The proxy's fields are not passed on for a refused tunnel, so its offer is unknown and every
    // method is reported.
    if (proxy && d.tunnelRefused)
        return kAuthBasic | kAuthDigest | kAuthNtlm | kAuthNegotiate;
    const std::string wanted = proxy ? "proxy-authenticate" : "www-authenticate";
    unsigned methods = 0;
    for (const auto& header : d.final.headers)
    {
        if (Lower(header.first) != wanted)
            continue;
        const std::string value = Lower(header.second);
        auto offers = [&value](const std::string& scheme) {
            // The scheme must stand as a whole word, ended by a blank, a comma or the value's
            // edge: "Negotiate, NTLM" offers both. After a hit inside another word the search goes
            // on one character further.
            for (size_t at = value.find(scheme); at != std::string::npos; at = value.find(scheme, at + 1))
            {
                const bool startsWord = at == 0 || value[at - 1] == ' ' || value[at - 1] == ',';
                const size_t end = at + scheme.size();
                const bool endsWord = end == value.size() || value[end] == ' ' || value[end] == ',';
                if (startsWord && endsWord)
                    return true;
            }
            return false;
        };
        if (offers("basic"))
            methods |= kAuthBasic;
        if (offers("digest"))
            methods |= kAuthDigest;
        if (offers("ntlm"))
            methods |= kAuthNtlm;
        if (offers("negotiate"))
            methods |= kAuthNegotiate;
    }
    return methods;
}

bool HttpPullStream::HasError() const
{
    return m_impl->hasError;
}

const HttpStreamError& HttpPullStream::GetError() const
{
    return m_impl->error;
}

bool HttpPullStream::TimedOut() const
{
    return m_impl->timedOut;
}

bool HttpPullStream::Cancelled() const
{
    return m_impl->cancelled;
}

void HttpPullStream::SetTrustedCaFileForTesting(const std::string& path)
{
    std::lock_guard<std::mutex> lock(g_caLock);
    // Takes effect with the next attempt started in any stream; transfers already running keep
    // their set-up.
    g_testCaFile = path;
}

} // namespace platform
