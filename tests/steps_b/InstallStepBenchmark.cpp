// The real install step (extraction, install record and progress dialog on the
// virtual display) against `tar -xzf` on the same package, the two in turn; prints
// the median time ratio project/tool with its range. Not a test of time: sizes come
// from TESSEL_BENCH_MIB (mixed package, default 512), TESSEL_BENCH_FILES (small
// files, default 50000) and TESSEL_BENCH_ROUNDS (default 3).
#include "BenchmarkRatio.h"
#include "CommonSingleton.h"
#include "InstallerLogSingleton.h"
#include "RunProgram.h"
#include "StepsTestSupport.h"

#include <sys/resource.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;
using steps_test::StepsTest;
using tessel_test::Seconds;

namespace {

// Unset and empty both give the fallback. Text that is not a number reads as 0, not as the
// fallback.
long EnvNumber(const char* name, long fallback)
{
    const char* value = std::getenv(name);
    return value && *value ? std::atol(value) : fallback;
}

// Content that compresses about 2:1.
void WriteContent(const std::string& path, size_t size, unsigned seed)
{
    std::ofstream out(path, std::ios::binary);
    std::string block(std::min<size_t>(size, 64 * 1024), '\0');
    // The seed changes only the low 32 bits, so the state can never be zero, a value the shifts
    // below could not leave. The same seed gives the same bytes.
    unsigned long long x = 0x9E3779B97F4A7C15ull ^ seed;
    for (size_t written = 0; written < size; written += block.size())
    {
        for (char& c : block)
        {
            x ^= x << 13;
            x ^= x >> 7;
            x ^= x << 17;
            // The top two bits are nonzero three times out of four and then pick one of the eight
            // characters of "install " by the low three bits; otherwise a pseudo-random byte is
            // written.
            c = (x >> 62) ? "install "[x & 7] : static_cast<char>(x >> 8);
        }
        // Cuts the last block to fit: 102400 bytes are written as 65536 and then 36864.
        out.write(block.data(), static_cast<std::streamsize>(std::min(block.size(), size - written)));
    }
}

class InstallStepBenchmark : public StepsTest
{
protected:
    // count files of the given sizes in turn, in 37 x 5 folders; returns the archive.
    std::string MakePackage(const std::string& name, size_t totalBytes, long maxFiles, const std::vector<size_t>& sizes)
    {
        const std::string staging = Env().Root() + "/" + name;
        size_t made = 0;
        // Stops at whichever limit comes first; callers pass a huge value for the one they do not
        // want. The sizes must be non-empty and above zero.
        for (long i = 0; made < totalBytes && i < maxFiles; ++i)
        {
            // 37 and 5 share no factor, so all 185 folders get used: file 0 goes to d0/e0 and file
            // 37 to d0/e2.
            const std::string folder = staging + "/d" + std::to_string(i % 37) + "/e" + std::to_string(i % 5);
            fs::create_directories(folder);
            const size_t size = std::min(sizes[static_cast<size_t>(i) % sizes.size()], totalBytes - made);
            WriteContent(folder + "/f" + std::to_string(i) + ".bin", size, static_cast<unsigned>(i));
            made += size;
        }
        const std::string archive = Env().Root() + "/downloads/" + name + ".tar.gz";
        fs::create_directories(Env().Root() + "/downloads");
        EXPECT_EQ(tessel_test::RunProgram({"tar", "-C", staging, "-czf", archive, "."}), 0);
        fs::remove_all(staging);
        return archive;
    }

    void Compare(const char* label, const std::string& archive, int rounds)
    {
        // The peak never falls, so in the second comparison this figure already includes the first
        // one.
        rusage before {};
        ::getrusage(RUSAGE_SELF, &before);
        tessel_test::RoundTimes times;
        const std::string toolOut = Env().Root() + "/tool-out";
        for (int round = 0; round < rounds; ++round)
        {
            double tool = 0, project = 0;
            // Clearing the folder and flushing pending writes stay outside the timed part, so
            // neither side pays for what the other left behind.
            auto runTool = [&] {
                fs::remove_all(toolOut);
                fs::create_directories(toolOut);
                ::sync();
                tool = Seconds([&] { tessel_test::RunProgram({"tar", "-xzf", archive, "-C", toolOut}); });
            };
            auto runProject = [&] {
                CommonSingleton<InstallerLogSingleton>::Destroy();
                fs::remove_all(InstallDir());
                // Captures the archive path by copy, because the probe outlives this call. Every
                // round stacks two more probes, which stay until TearDown.
                Seed(STATE_INSTALL, [=](BootstrapContext* context) { context->SetApplicationDownloadDir(archive); });
                EndWith(STATE_INSTALL_SC, STATUS_DONE);
                ::sync();
                // Covers the whole chain with its probes and event loop, not just the extraction.
                project = Seconds([&] {
                    RunChain(600000);
                    CommonSingleton<InstallerLogSingleton>::Destroy(); // the record is written
                });
                EXPECT_EQ(Result().runStatus, BootstrapEvent::DONE);
            };
            // Swaps the order every round (tool first in round 0, project first in round 1), so
            // neither side always profits from running second.
            if (round % 2)
            {
                runProject();
                runTool();
            }
            else
            {
                runTool();
                runProject();
            }
            times.Add(project, tool);
        }
        times.Print(label);
        rusage usage {};
        ::getrusage(RUSAGE_SELF, &usage);
        // The test program with its toolkit and servers holds a base of its own.
        std::printf("%-34s peak resident set %.1f MiB (%.1f MiB before the rounds)\n", label,
                    usage.ru_maxrss / 1024.0, before.ru_maxrss / 1024.0);
    }
};

TEST_F(InstallStepBenchmark, AgainstTar)
{
    const int rounds = static_cast<int>(EnvNumber("TESSEL_BENCH_ROUNDS", 3));
    const size_t mib = static_cast<size_t>(EnvNumber("TESSEL_BENCH_MIB", 512));
    const long files = EnvNumber("TESSEL_BENCH_FILES", 50000);
    // The four sizes average 2048 bytes, so the default 50000 files hold about 98 MiB before
    // compression. The package is built before Compare starts, outside any timing.
    Compare("install step, small files", MakePackage("many", SIZE_MAX, files, {512, 1536, 2560, 3584}), rounds);
    Compare("install step, mixed package",
            MakePackage("mixed", mib << 20, LONG_MAX, {2048, 16384, 2048, 102400, 2048, 16384, 1048576, 2048}),
            rounds);
}

} // namespace
