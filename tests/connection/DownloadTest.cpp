// Asynchronous downloads against the loopback server: outcomes, listener events,
// file contents and log lines for the ordinary routes and the faults.
#include "ConnectionTestSupport.h"

#include "platform/HttpPullStream.h"

#include <gtest/gtest.h>

#include <clocale>
#include <functional>

namespace tessel_test {
namespace {

// One row of the outcome table. The address is a function, not a string, because the table is
// filled during static initialization, when the server normally has no port yet; the test calls it
// once the port is known.
struct OutcomeCase
{
    // Used as the test name suffix and as the destination file name, so it must be unique in the
    // table and made of letters, digits and underscores.
    const char* name;
    std::function<std::string()> url;
    // The status carried by the finish event. DownloadAsync itself must return CM_OK in failing
    // rows too.
    ConnectionResult status;
    long long expectedBytes; // -1: the file is not checked
    const char* logLine;     // a line that must appear (may be null)
};

// ConnectionTest already brings in the googletest base class, so the parameter comes through
// WithParamInterface; TestWithParam would add a second one.
class DownloadOutcome : public ConnectionTest, public ::testing::WithParamInterface<OutcomeCase>
{
};

TEST_P(DownloadOutcome, EndsAsExpected)
{
    const OutcomeCase& c = GetParam();
    RecordingListener listener;
    const std::string destination = Destination(std::string(c.name) + ".bin");
    // CM_OK means here that the download was started, not that it worked. The events are read
    // right after this call without waiting, so the helper must not return before the finish event
    // is recorded.
    ASSERT_EQ(DownloadAsync(c.url(), destination, listener), CM_OK);

    // Stops the test here on an empty list, since back() on an empty vector is undefined.
    ASSERT_FALSE(listener.events.empty());
    // The last event is the finish and there is exactly one, so nothing may be reported after it.
    EXPECT_EQ(listener.events.back().type, DOWNLOAD_FINISHED);
    EXPECT_EQ(listener.Count(DOWNLOAD_FINISHED), 1u);
    EXPECT_EQ(listener.FinalStatus(), c.status);
    for (const ListenerEvent& event : listener.events)
    {
        EXPECT_TRUE(event.onMainThread);
    }
    // Failing rows can check the file too: short_body expects the 500 bytes that arrived to stay
    // on disk. A value of 0 is also compared, against an empty pattern.
    if (c.expectedBytes >= 0)
    {
        EXPECT_EQ(ReadWholeFile(destination), DataPattern(static_cast<size_t>(c.expectedBytes)));
    }
    if (c.logLine)
    {
        EXPECT_TRUE(LogContains(c.logLine)) << "missing log line: " << c.logLine;
    }
    // If no start event was seen, no progress may be seen either. Rows that fail after data began,
    // such as short_body, skip this check when a start was reported.
    if (c.status != CM_OK && listener.Count(DOWNLOAD_STARTED) == 0)
    {
        EXPECT_EQ(listener.events.size(), 1u) << "a download failing before data only finishes";
    }
}

// The table's lambdas are not fixture members, so they reach the shared server through this
// function.
LoopbackServer& S()
{
    return LoopbackServer::Get();
}

// Log texts are compared with what the code really writes, so keep their spelling. Rows with
// similar log lines may end differently: a body cut at 500 of 1000 bytes gives CM_INTERNAL_ERROR,
// while one that stalls at 1000 of 5000 gives CM_TIMED_OUT. The length 3221225472 is 3 * 2^30,
// more than a signed 32-bit integer can hold, so a narrowed total would show up in the log line.
const OutcomeCase kOutcomes[] = {
    {"with_length", [] { return S().Url("/data/300000"); }, CM_OK, 300000, "Downloading Content-Length = 300000"},
    {"without_length", [] { return S().Url("/data/300000?mode=nolength"); }, CM_OK, 300000,
     "Download stream reached end of stream downloaded=300000"},
    {"chunked", [] { return S().Url("/data/300000?mode=chunked"); }, CM_OK, 300000,
     "Download stream reached end of stream downloaded=300000"},
    // The transfer coding wins over a Content-Length sent with it.
    {"chunked_with_length", [] { return S().Url("/chunkedlength/300000"); }, CM_OK, 300000,
     "Download stream reached end of stream downloaded=300000"},
    // Cut after a first chunk as long as the Content-Length: still a partial body.
    {"chunked_with_length_cut", [] { return S().Url("/chunkedlength/300000?cut=1&cl=40000"); }, CM_INTERNAL_ERROR,
     -1, "Transferred a partial file"},
    {"blank_header_line", [] { return S().Url("/blankline"); }, CM_INTERNAL_ERROR, -1,
     "Stream last failure reason: Malformed response header: a line of only white space"},
    {"zero_length", [] { return S().Url("/empty"); }, CM_OK, 0, "Downloaded 0 bytes"},
    {"short_body", [] { return S().Url("/short/1000/500"); }, CM_INTERNAL_ERROR, 500,
     "Didn't download all bytes: downloaded=500, total_size=1000"},
    {"length_above_2gib", [] { return S().Url("/short/3221225472/1000"); }, CM_INTERNAL_ERROR, 1000,
     "Didn't download all bytes: downloaded=1000, total_size=3221225472"},
    {"connection_reset", [] { return S().Url("/reset/100000"); }, CM_INTERNAL_ERROR, -1,
     "Error occured during download ... download has been terminated"},
    {"not_found", [] { return S().Url("/status/404"); }, CM_INTERNAL_ERROR, -1, "http response status code: 404"},
    {"server_error", [] { return S().Url("/status/500"); }, CM_INTERNAL_ERROR, -1, "http response status code: 500"},
    {"redirect_once", [] { return S().Url("/redirect?to=/data/5000"); }, CM_OK, 5000, "Redirection success"},
    {"redirect_chain", [] { return S().Url("/chain/4"); }, CM_OK, 1000, "Redirection success"},
    {"redirect_to_404", [] { return S().Url("/redirect?to=/status/404"); }, CM_INTERNAL_ERROR, -1,
     "Redirecition failed"},
    {"redirect_without_location", [] { return S().Url("/noloc"); }, CM_INTERNAL_ERROR, -1, "Redirecition failed"},
    {"redirect_loop", [] { return S().Url("/loop"); }, CM_INTERNAL_ERROR, -1, "Redirecition failed"},
    {"https_to_http_downgrade",
     [] { return S().TlsUrl("/redirect?to=" + S().Url("/data/100")); }, CM_INTERNAL_ERROR, -1,
     "Redirect from https to http refused"},
    {"tls_with_test_ca", [] { return S().TlsUrl("/data/200000"); }, CM_OK, 200000, nullptr},
    {"idle_timeout_with_length", [] { return S().Url("/stall/1000?cl=5000"); }, CM_TIMED_OUT, 1000,
     "Didn't download all bytes: downloaded=1000, total_size=5000"},
    {"idle_timeout_without_length", [] { return S().Url("/stall/1000"); }, CM_TIMED_OUT, 1000,
     "Download stream didn't reached end of stream downloaded=1000"},
    {"server_never_answers", [] { return S().Url("/noanswer"); }, CM_TIMED_OUT, -1, "Stream error: "},
    {"refused_port", [] { return "http://127.0.0.1:" + std::to_string(ClosedPort()) + "/x"; }, CM_INTERNAL_ERROR, -1,
     "Stream last failure reason: "},
};

// The last argument turns the row name into the suffix, as in
// Routes/DownloadOutcome.EndsAsExpected/with_length.
INSTANTIATE_TEST_SUITE_P(Routes, DownloadOutcome, ::testing::ValuesIn(kOutcomes),
                         [](const ::testing::TestParamInfo<OutcomeCase>& info) { return info.param.name; });

TEST_F(ConnectionTest, StartedAndProgressEventsCarryTotalsAndAreThinned)
{
    RecordingListener listener;
    const std::string destination = Destination("thinned.bin");
    // The step 0x80000 is 524288, half of the 1048576-byte body, so at most two progress events
    // fit and the first may not come before 524288 bytes.
    ASSERT_EQ(DownloadAsync(Server().Url("/data/1048576"), destination, listener, 0x80000), CM_OK);
    ASSERT_EQ(listener.FinalStatus(), CM_OK);
    // Guarantees that front() and back() below are two different events.
    ASSERT_GE(listener.events.size(), 2u);
    EXPECT_EQ(listener.events.front().type, DOWNLOAD_STARTED);
    EXPECT_EQ(listener.events.front().current, 0u);
    EXPECT_EQ(listener.events.front().total, 1048576u);
    EXPECT_LE(listener.Count(DOWNLOAD_PROGRESS), 2u);
    EXPECT_GE(listener.Count(DOWNLOAD_PROGRESS), 1u);
    for (const ListenerEvent& event : listener.events)
        if (event.type == DOWNLOAD_PROGRESS)
        {
            EXPECT_EQ(event.total, 1048576u);
            EXPECT_GE(event.current, 0x80000u);
        }
    // The finish event must carry the full byte count, whatever progress events were left out by
    // thinning.
    EXPECT_EQ(listener.events.back().current, 1048576u);

    // With a step of 0 and no Content-Length, the same body must give more than two events, now of
    // the type without a total. This shows that the low count above comes from the step.
    RecordingListener unthinned;
    ASSERT_EQ(DownloadAsync(Server().Url("/data/1048576?mode=nolength"), Destination("all.bin"), unthinned, 0), CM_OK);
    EXPECT_EQ(unthinned.events.front().total, 0u);
    EXPECT_GT(unthinned.Count(DOWNLOAD_PROGRESS_NO_TOTAL), 2u);
    EXPECT_EQ(unthinned.Count(DOWNLOAD_PROGRESS), 0u);

    // Chunked with a Content-Length: the length is unknown until the last chunk.
    RecordingListener chunked;
    ASSERT_EQ(DownloadAsync(Server().Url("/chunkedlength/300000?cl=100"), Destination("chunked.bin"), chunked, 0),
              CM_OK);
    EXPECT_EQ(chunked.FinalStatus(), CM_OK);
    // A total of 100 here would mean that the Content-Length had been believed over the chunked
    // coding.
    EXPECT_EQ(chunked.events.front().total, 0u);
    EXPECT_GT(chunked.Count(DOWNLOAD_PROGRESS_NO_TOTAL), 0u);
    EXPECT_EQ(chunked.Count(DOWNLOAD_PROGRESS), 0u);
}

// An error status is logged once, and nothing blames the stream for it.
TEST_F(ConnectionTest, ErrorStatusIsLoggedOnce)
{
    // The second row gets its 404 through a redirect, so the line must appear once for the whole
    // chain. The two rows expect different codes, so lines left over from the first cannot add to
    // the count of the second.
    const struct
    {
        const char* path;
        const char* line;
    } rows[] = {{"/status/500", "http response status code: 500"},
                {"/redirect?to=/status/404", "http response status code: 404"}};
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.path);
        RecordingListener listener;
        ASSERT_EQ(DownloadAsync(Server().Url(row.path), Destination("status.bin"), listener), CM_OK);
        EXPECT_EQ(listener.FinalStatus(), CM_INTERNAL_ERROR);
        size_t told = 0;
        for (const std::string& text : LogTexts())
        {
            EXPECT_EQ(text.find("Cant fetch response code"), std::string::npos) << text;
            if (text.find(row.line) != std::string::npos)
                ++told;
        }
        EXPECT_EQ(told, 1u);
    }
}

TEST_F(ConnectionTest, LengthAboveTwoGibIsAnnouncedInFull)
{
    RecordingListener listener;
    // The server sends 1000 bytes of the announced 3 GiB, so this download fails. The final status
    // is left to the length_above_2gib row; here the announced total matters.
    ASSERT_EQ(DownloadAsync(Server().Url("/short/3221225472/1000"), Destination("big.bin"), listener), CM_OK);
    ASSERT_EQ(listener.events.front().type, DOWNLOAD_STARTED);
    EXPECT_EQ(listener.events.front().total, 3221225472ull);
}

// This route answers with the request's own header lines as the body, so the downloaded file shows
// what was sent.
TEST_F(ConnectionTest, RequestHeadersOnTheWireInOrder)
{
    RecordingListener listener;
    const std::string destination = Destination("headers.txt");
    ASSERT_EQ(DownloadAsync(Server().Url("/headers"), destination, listener), CM_OK);
    ASSERT_EQ(listener.FinalStatus(), CM_OK);
    // The comparison is exact: an added, missing or reordered header fails the test. The Host line
    // includes the port because it is not the default one.
    const std::string expected = "Host: 127.0.0.1:" + std::to_string(Server().HttpPort()) +
                                 "\nAccept-Encoding: peerdist\nProxy-Connection: Keep-Alive\n"
                                 "X-P2P-PeerDist: Version=1.0\nUser-Agent: Tessel Installer";
    EXPECT_EQ(ReadWholeFile(destination), expected);
}

TEST_F(ConnectionTest, TlsWithoutTrustedCaFails)
{
    // Must come before the download, which reads the setting for its TLS connection. The
    // tls_with_test_ca row covers the same route with the test CA in place.
    platform::HttpPullStream::SetTrustedCaFileForTesting(std::string());
    RecordingListener listener;
    const std::string destination = Destination("untrusted.bin");
    ASSERT_EQ(DownloadAsync(Server().TlsUrl("/data/100"), destination, listener), CM_OK);
    EXPECT_EQ(listener.FinalStatus(), CM_INTERNAL_ERROR);
    // The handshake fails before any body data, so the finish is the one event.
    EXPECT_EQ(listener.events.size(), 1u);
    EXPECT_TRUE(LogContains("Stream error: "));
}

TEST_F(ConnectionTest, Utf8UrlWhateverTheLocale)
{
    // The bytes C3 AF are the UTF-8 form of U+00EF. The hex escape ends at the letter l, which is
    // not a hex digit. The name also holds a space, and both go into the address unescaped.
    const std::string name = "f\xC3\xAFle name.bin";
    ASSERT_TRUE(WriteFile(Server().DocRoot() + "/" + name, DataPattern(4321)));
    // Copied into a string because a later setlocale call may overwrite the buffer it points to.
    const std::string previous = std::setlocale(LC_ALL, nullptr);
    std::setlocale(LC_ALL, "C");
    RecordingListener listener;
    const std::string destination = Destination("utf8.bin");
    // The result is kept and asserted after the locale is restored; an ASSERT here would return
    // early and leave the C locale to later tests.
    const ConnectionResult result = DownloadAsync(Server().Url("/static/" + name), destination, listener);
    std::setlocale(LC_ALL, previous.c_str());
    ASSERT_EQ(result, CM_OK);
    EXPECT_EQ(listener.FinalStatus(), CM_OK);
    EXPECT_EQ(ReadWholeFile(destination), DataPattern(4321));
}

} // namespace
} // namespace tessel_test
