// Extraction (with and without the install record) and MD5 against the system tools,
// and peak memory. Prints median time ratios project/tool; not a test. usage:
// files_benchmark [--size-mib N] [--md5-mib N] [--small-files N] [--deep N] [--rounds N] [--dir D]
#include "ArchiveFixtures.h"
#include "archive/ArchiveObserver.h"
#include "BenchmarkRatio.h"
#include "base/CommonSingleton.h"
#include "files/FileHelpers.h"
#include "record/InstallerLogSingleton.h"
#include "archive/UnzipHelper.h"

#include <wx/init.h>
#include <wx/log.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

using archive_test::RunProgram;
using tessel_test::Seconds;

namespace {

// Starts at ARCHIVE_ERROR, so an extraction that never reports a status counts as failed; after
// that each call overwrites the last one, and Extract reads only the final value.
class FinishObserver : public ArchiveObserver
{
public:
    void VStartedExtracting(int, ArchiveStatus status) override { last = status; }
    void VExtractProgress(int, int, ArchiveStatus status) override { last = status; }
    ArchiveStatus last = ARCHIVE_ERROR;
};

// Data that compresses about 2:1, like a mix of code and resources.
void WriteData(const std::string& path, size_t size, unsigned seed)
{
    std::ofstream out(path, std::ios::binary);
    std::vector<char> block(64 * 1024);
    // The shift steps below would stay at zero forever from a zero state. The seed changes at most
    // the low 32 bits, so the high half of the constant keeps the state nonzero. The same seed
    // gives the same bytes.
    unsigned long long x = 0x9E3779B97F4A7C15ull ^ seed;
    size_t written = 0;
    while (written < size)
    {
        for (size_t i = 0; i < block.size(); i += 8)
        {
            x ^= x << 13;
            x ^= x >> 7;
            x ^= x << 17;
            // The top four bits give 0 to 15, and values below 9 choose text: about 9 in 16 groups
            // of eight bytes are the word "install ", the others are pseudo-random bytes that
            // hardly compress.
            const bool text = (x >> 60) < 9;
            for (size_t k = 0; k < 8; ++k)
                block[i + k] = text ? "install "[k] : static_cast<char>(x >> (k * 8));
        }
        // A full block is generated even for the tail, but only the missing bytes are written:
        // size 100 writes 100 of the 65536.
        const size_t n = std::min(block.size(), size - written);
        out.write(block.data(), static_cast<std::streamsize>(n));
        written += n;
    }
}

// Mixed sizes: many small files, some medium, a few large.
void MakeTree(const std::string& root, size_t totalBytes)
{
    size_t made = 0;
    unsigned index = 0;
    const size_t sizes[] = {2 * 1024, 16 * 1024, 100 * 1024, 1024 * 1024, 24 * 1024 * 1024};
    // Files per size in one pass: 400 of 2 KiB down to one of 24 MiB, 673 files and about 46 MiB
    // together. A tree of 512 MiB takes eleven full passes and part of a twelfth.
    const unsigned weights[] = {400, 200, 60, 12, 1};
    while (made < totalBytes)
    {
        for (size_t s = 0; s < 5 && made < totalBytes; ++s)
            for (unsigned w = 0; w < weights[s] && made < totalBytes; ++w)
            {
                // 37 and 5 share no factor, so the files spread over 185 different folders. Each
                // folder must exist before WriteData, because an ofstream does not create one.
                const std::string folder = root + "/d" + std::to_string(index % 37) + "/e" +
                                           std::to_string(index % 5);
                RunProgram({"mkdir", "-p", folder});
                // The last file is cut so that the tree holds exactly totalBytes, whatever the mix
                // of sizes.
                const size_t size = std::min(sizes[s], totalBytes - made);
                WriteData(folder + "/f" + std::to_string(index) + ".bin", size, index);
                made += size;
                ++index;
            }
    }
}

// The extraction as the install step runs it: with the install record open in the
// destination's parent (written when the record is destroyed), or without it.
bool Extract(const std::string& archive, const std::string& dest, bool record = false)
{
    FinishObserver observer;
    InstallerLogWriter* writer = nullptr;
    if (record)
    {
        RunProgram({"mkdir", "-p", dest});
        CommonSingleton<InstallerLogSingleton>::Instance()->InitInstallLog(wxString::FromUTF8(dest + "/"), false);
        writer = CommonSingleton<InstallerLogSingleton>::Instance()->GetWriter();
    }
    // The observer is declared before the helper and so is destroyed after it; the weak reference
    // stays valid while the helper lives. Without a record the writer passed here is null.
    UnzipHelper helper(wxWeakRef<ArchiveObserver>(&observer), writer);
    helper.UnzipFile(wxString::FromUTF8(archive), wxString::FromUTF8(dest + "/out"));
    // Destroying the singleton here, not in the caller, puts the writing of the record inside the
    // time that compare takes and the memory that PeakKiB sees.
    CommonSingleton<InstallerLogSingleton>::Destroy();
    return observer.last == ArchiveObserver::ARCHIVE_FINISHED;
}

// Peak resident memory (KiB) of a child that runs the work.
long PeakKiB(const std::function<void()>& work)
{
    // A process's peak never goes down again, so each measurement needs a process of its own;
    // otherwise an earlier, larger run would hide a later, smaller one.
    const pid_t pid = ::fork();
    if (pid == 0)
    {
        // The child leaves through _exit, which flushes no stdio buffers and runs no exit
        // handlers. With a plain exit, figures still buffered from the parent would be printed
        // twice when the output goes to a pipe.
        work();
        ::_exit(0);
    }
    // wait4 gives the usage of this one child, while getrusage for children would give the largest
    // of all those waited for so far.
    int status = 0;
    rusage usage {};
    ::wait4(pid, &status, 0, &usage);
    return usage.ru_maxrss;
}

void MakeSmallFiles(const std::string& root, long count)
{
    for (long i = 0; i < count; ++i)
    {
        // 100 and 7 share no factor, so the pairs repeat after 700 files. The first 700 rounds
        // make every folder, and later files need no further mkdir process.
        const std::string folder = root + "/s" + std::to_string(i % 100) + "/t" + std::to_string(i % 7);
        if (i < 700)
            RunProgram({"mkdir", "-p", folder});
        // The sizes cycle through 512, 1536, 2560 and 3584 bytes, 2 KiB on average, so 50000 files
        // hold about 98 MiB.
        WriteData(folder + "/f" + std::to_string(i) + ".txt", 512 + static_cast<size_t>(i % 4) * 1024,
                  static_cast<unsigned>(i));
    }
}

// The loop ends one short of argc, so a value always follows the name; a name given as the last
// argument is ignored. The first match wins, and text that is not a number becomes 0.
long SizeArg(int argc, char** argv, const char* name, long fallback)
{
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], name) == 0)
            return std::atol(argv[i + 1]);
    return fallback;
}

} // namespace

int main(int argc, char** argv)
{
    wxInitializer init;
    // The installer logs every entry to its log file; format the lines the same way
    // but drop them.
    FILE* sink = std::fopen("/dev/null", "w");
    // SetActiveTarget hands the previous target back to the caller, who then owns it, hence the
    // delete.
    delete wxLog::SetActiveTarget(new wxLogStderr(sink));
    // Traced scopes go to standard error on their own; keep the figures readable.
    ::dup2(::fileno(sink), 2);

    const size_t mib = 1024 * 1024;
    const long archiveMiB = SizeArg(argc, argv, "--size-mib", 512);
    const long md5MiB = SizeArg(argc, argv, "--md5-mib", 1024);
    std::string dir;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--dir") == 0)
            dir = argv[i + 1];
    if (dir.empty())
    {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp ? tmp : "/tmp") + "/tessel-bench-XXXXXX";
        // mkdtemp replaces the X characters in place, so it needs a writable buffer that ends in a
        // null byte.
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back('\0');
        dir = ::mkdtemp(buffer.data());
    }
    std::printf("work folder %s, archive %ld MiB, md5 file %ld MiB\n", dir.c_str(), archiveMiB, md5MiB);

    MakeTree(dir + "/src", static_cast<size_t>(archiveMiB) * mib);
    RunProgram({"tar", "-C", dir + "/src", "-czf", dir + "/pkg.tar.gz", "."});
    // Unlike tar, zip is started from inside the tree, so the entries of both archives are
    // relative to the same root and unpack to the same layout.
    RunProgram({"zip", "-q", "-r", dir + "/pkg.zip", "."}, dir + "/src");
    // An eighth of the main tree, 64 MiB for the default 512, for the memory comparison below. The
    // lower bound of 1 MiB keeps the tree from being empty when the archive is under 8 MiB.
    MakeTree(dir + "/small", static_cast<size_t>(std::max(1L, archiveMiB / 8)) * mib);
    RunProgram({"tar", "-C", dir + "/small", "-czf", dir + "/small.tar.gz", "."});
    RunProgram({"zip", "-q", "-r", dir + "/small.zip", "."}, dir + "/small");
    const long smallFiles = SizeArg(argc, argv, "--small-files", 50000);
    const long depth = SizeArg(argc, argv, "--deep", 2000);
    const int rounds = static_cast<int>(SizeArg(argc, argv, "--rounds", 5));
    MakeSmallFiles(dir + "/many", smallFiles);
    RunProgram({"tar", "-C", dir + "/many", "-czf", dir + "/many.tar.gz", "."});
    RunProgram({"zip", "-q", "-r", dir + "/many.zip", "."}, dir + "/many");
    // Each level adds two characters, so 2000 levels make a path of over 4000. WriteData opens the
    // file by its full path, which on Linux must stay below 4096 bytes.
    std::string deep = dir + "/deep";
    for (long i = 0; i < depth; ++i)
        deep += "/d";
    RunProgram({"mkdir", "-p", deep});
    WriteData(deep + "/f", 100, 1);
    RunProgram({"tar", "-C", dir + "/deep", "-czf", dir + "/deep.tar.gz", "."});
    int failures = 0;

    // Project and tool take turns, the first one alternating, each into a fresh folder.
    auto compare = [&](const char* label, const std::vector<std::string>& tool, const std::string& archive,
                       bool record) {
        tessel_test::RoundTimes times;
        for (int round = 0; round < rounds; ++round)
        {
            double toolTime = 0, ourTime = 0;
            bool ok = false;
            auto runTool = [&] {
                // Clearing the folder and syncing stay outside the measured time, so that neither
                // side pays for removing old files or for data the other left unwritten.
                RunProgram({"rm", "-rf", dir + "/out-tool"});
                RunProgram({"mkdir", "-p", dir + "/out-tool"});
                ::sync();
                toolTime = Seconds([&] { RunProgram(tool); });
            };
            // The destination is not made here, unlike for the tool; creating it happens within
            // Extract and counts in ourTime.
            auto runOurs = [&] {
                RunProgram({"rm", "-rf", dir + "/ours"});
                ::sync();
                ourTime = Seconds([&] { ok = Extract(archive, dir + "/ours", record); });
            };
            // Even rounds start with the tool and odd ones with the project, so an advantage of
            // running second does not always fall to the same side.
            if (round % 2)
            {
                runOurs();
                runTool();
            }
            else
            {
                runTool();
                runOurs();
            }
            // diff returns 0 only if both trees have the same names and contents. The project's
            // side is the "out" subfolder, which leaves the install record beside it out of the
            // comparison.
            const bool same = RunProgram({"diff", "-r", "-q", dir + "/out-tool", dir + "/ours/out"}, "", true) == 0;
            if (!(ok && same))
            {
                ++failures;
                std::printf("%s: EXTRACTION DIFFERS\n", label);
            }
            times.Add(ourTime, toolTime);
        }
        times.Print(label);
    };
    const std::string outTool = dir + "/out-tool";
    // The same archive runs without and with the record, so the gap between the two ratios shows
    // what the record costs.
    compare("tar.gz package, core", {"tar", "-xzf", dir + "/pkg.tar.gz", "-C", outTool}, dir + "/pkg.tar.gz", false);
    compare("tar.gz package, with record", {"tar", "-xzf", dir + "/pkg.tar.gz", "-C", outTool}, dir + "/pkg.tar.gz",
            true);
    compare("zip package, with record", {"unzip", "-q", dir + "/pkg.zip", "-d", outTool}, dir + "/pkg.zip", true);
    compare("tar.gz small files, with record", {"tar", "-xzf", dir + "/many.tar.gz", "-C", outTool},
            dir + "/many.tar.gz", true);
    compare("zip small files, with record", {"unzip", "-q", dir + "/many.zip", "-d", outTool}, dir + "/many.zip",
            true);
    compare("tar.gz deep tree, with record", {"tar", "-xzf", dir + "/deep.tar.gz", "-C", outTool},
            dir + "/deep.tar.gz", true);

    const std::string big = dir + "/big.bin";
    WriteData(big, static_cast<size_t>(md5MiB) * mib, 7);
    tessel_test::RoundTimes md5Times;
    wxString digest;
    // At least three rounds run, even with --rounds 1, so that the median has something to choose
    // from.
    for (int round = 0; round < std::max(3, rounds); ++round)
    {
        const double tool = Seconds([&] { RunProgram({"md5sum", big}, std::string(), true); });
        md5Times.Add(Seconds([&] { digest = GetFileMd5(wxString::FromUTF8(big)); }), tool);
    }
    md5Times.Print("md5 of a large file (md5sum)");
    // An MD5 digest is 16 bytes, or 32 hexadecimal digits; another length, such as an empty
    // string, adds one failure.
    failures += digest.length() != 32;

    const std::string smallMd5 = dir + "/small.bin";
    WriteData(smallMd5, static_cast<size_t>(std::max(1L, md5MiB / 8)) * mib, 8);
    struct Peak
    {
        const char* label;
        std::string small, large;
    };
    const Peak peaks[] = {{"tar.gz", dir + "/small.tar.gz", dir + "/pkg.tar.gz"},
                          {"zip", dir + "/small.zip", dir + "/pkg.zip"}};
    for (const Peak& p : peaks)
    {
        // Each extraction gets its own child and its own folder. A ratio near 1 means that memory
        // does not grow with the archive; near 8 it would grow in step with the bytes.
        const long a = PeakKiB([&] { Extract(p.small, dir + "/peak-a-" + p.label, true); });
        const long b = PeakKiB([&] { Extract(p.large, dir + "/peak-b-" + p.label, true); });
        std::printf("peak memory %-6s with record: %ld KiB for 1/8 of the bytes, %ld KiB for all (ratio %.2f)\n",
                    p.label, a, b, double(b) / double(a));
    }
    // Many entries with few bytes each show memory that grows with the number of entries, which
    // the two ratios above would not separate.
    const long manyPeak = PeakKiB([&] { Extract(dir + "/many.tar.gz", dir + "/peak-many", true); });
    std::printf("peak memory tar.gz with record, %ld entries: %ld KiB\n", smallFiles, manyPeak);
    const long ma = PeakKiB([&] { GetFileMd5(wxString::FromUTF8(smallMd5)); });
    const long mb = PeakKiB([&] { GetFileMd5(wxString::FromUTF8(big)); });
    std::printf("peak memory md5: %ld KiB for 1/8 of the size, %ld KiB for the full size (ratio %.2f)\n", ma, mb,
                double(mb) / double(ma));

    RunProgram({"rm", "-rf", dir});
    // Only a wrong extraction or digest makes the exit code 1; slow times and high memory are just
    // printed.
    return failures ? 1 : 0;
}
