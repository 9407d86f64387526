// The body's idle limit at its real value: a server that stops sending after the
// headers ends the download as timed out after about thirty seconds, not before.
#include "ConnectionTestSupport.h"

#include "connection/MacHttpRequestDownload.h"

#include <gtest/gtest.h>

#include <chrono>

namespace tessel_test {
namespace {

TEST_F(ConnectionTest, RealIdleLimitEndsAStalledDownload)
{
    MacHttpRequestDownload::SetIdleTimeoutForTesting(0);
    EXPECT_EQ(MacHttpRequestDownload::IdleTimeoutMicroseconds(), 30001000);
    RecordingListener listener;
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(DownloadAsync(Server().Url("/stall/1000?cl=5000&for=45"), Destination("stall.bin"), listener,
                            0x80000, 60000),
              CM_OK);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(listener.FinalStatus(), CM_TIMED_OUT);
    EXPECT_GE(elapsed, std::chrono::microseconds(30001000));
    EXPECT_LT(elapsed, std::chrono::seconds(40));
    EXPECT_TRUE(LogContains("Download status : Connection timed out."));
}

} // namespace
} // namespace tessel_test
