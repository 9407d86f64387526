// The real install step (extraction, install record and progress dialog on the
// virtual display) against `tar -xzf` on the same package, the two in turn; prints
// the median time ratio project/tool with its range. Not a test of time: sizes come
// from TESSEL_BENCH_MIB (mixed package, default 512) and TESSEL_BENCH_FILES (small
// files, default 50000); three rounds.
#include "BenchmarkRatio.h"
#include "base/CommonSingleton.h"
#include "record/InstallerLogSingleton.h"
#include "RunProgram.h"
#include "StepsFixture.h"

#include <sys/resource.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;
using steps_test::StepsTest;
using tessel_test::Seconds;

namespace {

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
    unsigned long long x = 0x9E3779B97F4A7C15ull ^ seed;
    for (size_t written = 0; written < size; written += block.size())
    {
        for (char& c : block)
        {
            x ^= x << 13;
            x ^= x >> 7;
            x ^= x << 17;
            c = (x >> 62) ? "install "[x & 7] : static_cast<char>(x >> 8);
        }
        out.write(block.data(), static_cast<std::streamsize>(std::min(block.size(), size - written)));
    }
}

// The packages, made once for all rounds outside any one test's folder, and the times.
struct Shared
{
    std::string folder, many, mixed;
    tessel_test::RoundTimes manyTimes, mixedTimes;
    double peakBefore = 0;
};
Shared& Bench()
{
    static Shared shared;
    return shared;
}

double PeakMiB()
{
    rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024.0;
}

// count files of the given sizes in turn, in 37 x 5 folders; returns the archive.
std::string MakePackage(const std::string& name, size_t totalBytes, long maxFiles, const std::vector<size_t>& sizes)
{
    const std::string staging = Bench().folder + "/" + name;
    size_t made = 0;
    for (long i = 0; made < totalBytes && i < maxFiles; ++i)
    {
        const std::string folder = staging + "/d" + std::to_string(i % 37) + "/e" + std::to_string(i % 5);
        fs::create_directories(folder);
        const size_t size = std::min(sizes[static_cast<size_t>(i) % sizes.size()], totalBytes - made);
        WriteContent(folder + "/f" + std::to_string(i) + ".bin", size, static_cast<unsigned>(i));
        made += size;
    }
    const std::string archive = Bench().folder + "/" + name + ".tar.gz";
    EXPECT_EQ(tessel_test::RunProgram({"tar", "-C", staging, "-czf", archive, "."}), 0);
    fs::remove_all(staging);
    return archive;
}

// One round per test, each in a fresh environment (a finished run leaves a run state
// that the next chain would resume from).
class InstallStepBenchmark : public StepsTest, public ::testing::WithParamInterface<int>
{
protected:
    void SetUp() override
    {
        StepsTest::SetUp();
        StandInsAroundStepUnderTest();
        Shared& bench = Bench();
        if (!bench.folder.empty())
            return;
        char pattern[] = "/tmp/tessel-step-bench-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        bench.folder = pattern;
        const size_t mib = static_cast<size_t>(EnvNumber("TESSEL_BENCH_MIB", 512));
        const long files = EnvNumber("TESSEL_BENCH_FILES", 50000);
        bench.many = MakePackage("many", SIZE_MAX, files, {512, 1536, 2560, 3584});
        bench.mixed = MakePackage("mixed", mib << 20, LONG_MAX,
                                  {2048, 16384, 2048, 102400, 2048, 16384, 1048576, 2048});
        bench.peakBefore = PeakMiB();
    }

    void Round(const std::string& archive, bool projectFirst, tessel_test::RoundTimes& times)
    {
        const std::string toolOut = Env().Root() + "/tool-out";
        double tool = 0, project = 0;
        auto runTool = [&] {
            fs::remove_all(toolOut);
            fs::create_directories(toolOut);
            ::sync();
            tool = Seconds([&] { tessel_test::RunProgram({"tar", "-xzf", archive, "-C", toolOut}); });
            fs::remove_all(toolOut);
        };
        auto runProject = [&] {
            CommonSingleton<InstallerLogSingleton>::Destroy();
            fs::remove_all(InstallDir());
            ::sync();
            project = Seconds([&] {
                RunChain(600000);
                CommonSingleton<InstallerLogSingleton>::Destroy(); // the record is written
            });
            EXPECT_EQ(Result().runStatus, BootstrapEvent::DONE);
            EXPECT_TRUE(fs::exists(InstallDir() + "/d0"));
            fs::remove_all(InstallDir());
        };
        Seed(STATE_INSTALL, [=](BootstrapContext* context) { context->SetApplicationDownloadDir(archive); });
        EndWith(STATE_INSTALL_SC, STATUS_DONE);
        if (projectFirst)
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
};

TEST_P(InstallStepBenchmark, Round)
{
    Round(Bench().many, GetParam() % 2 == 1, Bench().manyTimes);
}

// The mixed package in its own chain run: one seeded chain per test.
TEST_P(InstallStepBenchmark, RoundMixed)
{
    Round(Bench().mixed, GetParam() % 2 == 0, Bench().mixedTimes);
}

INSTANTIATE_TEST_SUITE_P(Rounds, InstallStepBenchmark, ::testing::Range(0, 3));

// The figures, once every round has run.
class Summary : public ::testing::Environment
{
public:
    void TearDown() override
    {
        Shared& bench = Bench();
        bench.manyTimes.Print("install step, small files (tar)");
        bench.mixedTimes.Print("install step, mixed package (tar)");
        // The test program with its toolkit and servers holds a base of its own.
        std::printf("peak resident set %.1f MiB (%.1f MiB before the rounds)\n", PeakMiB(), bench.peakBefore);
        if (!bench.folder.empty())
            fs::remove_all(bench.folder);
    }
};
::testing::Environment* const s_summary = ::testing::AddGlobalTestEnvironment(new Summary);

} // namespace
