// The platform's file services under the shared code: a fresh file is never made
// through something already standing in its place, a read sees the whole file, and
// modes and kinds are those of the entry itself, never of what a link points to.
#include "TestEnvironment.h"
#include "platform/FileIo.h"
#include "platform/FileModes.h"
#include "platform/FileOpen.h"
#include "platform/RandomUuid.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include <sys/stat.h>

namespace fs = std::filesystem;
using tessel_test::ReadFile;
using tessel_test::WriteFile;

namespace {

// Path gives the UTF-8 form that std::filesystem and the POSIX calls take; W turns it into the
// wxString the platform functions take.
class PlatformFilesTest : public tessel_test::TesselTest
{
protected:
    std::string Path(const std::string& name) { return Env().Root() + "/" + name; }
    static wxString W(const std::string& path) { return wxString::FromUTF8(path); }
};

// Gives the permission bits of the entry itself, or -1 when lstat fails, which no real mode can
// equal.
int ModeOf(const std::string& path)
{
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 07777) : -1;
}

} // namespace

TEST_F(PlatformFilesTest, CreateExclusiveMakesOnlyAFreshFile)
{
    const std::string fresh = Path("fresh"), existing = Path("existing"), target = Path("target"),
                      link = Path("link");
    ASSERT_TRUE(WriteFile(existing, "mine"));
    ASSERT_TRUE(WriteFile(target, "kept"));
    fs::create_symlink(target, link);

    {
        // The block ends the descriptor's life before the file is read back. Close is checked as
        // well, since a write error may first show there.
        platform::FileDescriptor fd = platform::CreateExclusive(W(fresh), 0600);
        ASSERT_TRUE(fd);
        EXPECT_TRUE(platform::WriteAll(fd.Get(), "data", 4));
        EXPECT_TRUE(fd.Close());
    }
    EXPECT_EQ(ReadFile(fresh), "data");
    EXPECT_EQ(ModeOf(fresh), 0600);

    // The link leads to an existing file, so opening through it could succeed and change "kept";
    // the reads below rule that out for both names.
    for (const std::string& taken : {existing, link})
    {
        SCOPED_TRACE(taken);
        EXPECT_FALSE(platform::CreateExclusive(W(taken), 0600));
    }
    EXPECT_EQ(ReadFile(existing), "mine");
    EXPECT_EQ(ReadFile(target), "kept");
}

TEST_F(PlatformFilesTest, SequentialReadSeesTheWholeFile)
{
    const std::string path = Path("big");
    std::string content;
    // Running numbers make the text differ from place to place, so a lost or repeated piece shows
    // in the comparison.
    for (int i = 0; content.size() < 3 * 1024 * 1024 + 17; ++i)
        content += std::to_string(i) + ",";
    ASSERT_TRUE(WriteFile(path, content));

    platform::FileDescriptor fd = platform::OpenForSequentialRead(W(path));
    ASSERT_TRUE(fd);
    // The buffer is 100 bytes larger than the file, so the read has to meet the end: it must still
    // succeed and report the true size in got.
    std::string read(content.size() + 100, '\0');
    size_t got = 0;
    ASSERT_TRUE(platform::ReadUpTo(fd.Get(), &read[0], read.size(), got));
    EXPECT_EQ(got, content.size()) << "fewer bytes only at the end";
    read.resize(got);
    EXPECT_EQ(read, content);

    EXPECT_FALSE(platform::OpenForSequentialRead(W(Path("missing"))));
}

TEST_F(PlatformFilesTest, KindsAndModesOfTheEntryItself)
{
    const std::string file = Path("tool"), folder = Path("folder"), link = Path("tool-link");
    ASSERT_TRUE(WriteFile(file, "#!/bin/sh\n"));
    ::chmod(file.c_str(), 0640);
    fs::create_directory(folder);
    fs::create_symlink(file, link);

    EXPECT_EQ(platform::EntryTypeAt(W(file)), platform::EntryType::File);
    EXPECT_EQ(platform::EntryTypeAt(W(folder)), platform::EntryType::Folder);
    EXPECT_EQ(platform::EntryTypeAt(W(link)), platform::EntryType::Link);
    EXPECT_EQ(platform::EntryTypeAt(W(Path("missing"))), platform::EntryType::Missing);

    // The refusal comes first, while the file still has 0640; after the direct call a change made
    // through the link would not show.
    EXPECT_FALSE(platform::MakeExecutable(W(link))) << "never through a link";
    EXPECT_EQ(ModeOf(file), 0640);
    EXPECT_TRUE(platform::MakeExecutable(W(file)));
    // 0640 with 0111 added is 0751: 6 becomes 7, 4 becomes 5 and 0 becomes 1.
    EXPECT_EQ(ModeOf(file), 0751) << "execute bits added, no write access for others";

    // The fallback differs from the real mode, so 0751 shows that it is used only for the missing
    // entry.
    EXPECT_EQ(platform::PermissionsOr(W(file), 0644), 0751);
    EXPECT_EQ(platform::PermissionsOr(W(Path("missing")), 0644), 0644);

    int error = 0;
    EXPECT_TRUE(platform::MakeSymbolicLink(W(file), W(Path("second-link")), error));
    EXPECT_EQ(fs::read_symlink(Path("second-link")), fs::path(file));
    // The name is already taken, so the call must fail and hand back the system's error code.
    EXPECT_FALSE(platform::MakeSymbolicLink(W(file), W(link), error));
    EXPECT_EQ(error, EEXIST);
}

TEST(RandomUuidTest, EveryCallGivesANewUuid)
{
    const std::string first = platform::NewRandomUuid();
    const std::string second = platform::NewRandomUuid();
    // 36 is 32 hex digits and four hyphens, the first after eight digits. The assertion also
    // guards the index below.
    ASSERT_GE(first.size(), 36u) << first;
    EXPECT_EQ(first[8], '-');
    EXPECT_NE(first, second);
}

// The mask is read, not set and restored: it must be the process's own, whatever it is.
TEST(ProcessUmaskTest, ReadsTheMaskInForceAndLeavesIt)
{
    for (const mode_t mask : {mode_t(0), mode_t(022), mode_t(077), mode_t(0777)})
    {
        SCOPED_TRACE(mask);
        const mode_t saved = ::umask(mask);
        const int seen = platform::ProcessUmask();
        // umask returns the mask it replaces, so one call restores the old mask and tells whether
        // ProcessUmask changed the one in force.
        const mode_t after = ::umask(saved);
        EXPECT_EQ(seen, static_cast<int>(mask));
        EXPECT_EQ(after, mask);
    }
}
