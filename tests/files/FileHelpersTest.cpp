/*
 * Checks the file helpers against real files and folders: pruning empty trees, splitting key/value
 * text, MD5 sums, joined text, firewall rules, new folder levels and leftover temporary files.
 * Cases that touch the disk take their paths from the fixture, which places them below the test
 * environment's root; the splitting and rule cases need no folder. Several cases build a tree,
 * call a helper and then change the same tree for the next call, so the statements in them depend
 * on their order.
 */
#include "ArchiveFixtures.h"
#include "files/FWRulesCreator.h"
#include "files/FileHelpers.h"
#include "TestEnvironment.h"
#include "WxTestSupport.h"
#include "platform/AtomicFile.h"
#include "platform/UserFolders.h"

#include <gtest/gtest.h>

#include <wx/filename.h>

#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>

#include <unistd.h>

using tessel_test::WriteFile;

namespace {

class FileHelpersTest : public tessel_test::TesselTest
{
protected:
    // The cast lets this const method call Env(). An empty rel gives the root with a trailing
    // slash, which Md5Vectors uses as a path that is a folder and not a file.
    wxString Path(const std::string& rel) const
    {
        return wxString::FromUTF8(const_cast<FileHelpersTest*>(this)->Env().Root() + "/" + rel);
    }
};

// lstat looks at the entry itself, so a symbolic link counts as existing whatever it points to.
bool Exists(const wxString& path)
{
    struct stat st {};
    return ::lstat(path.fn_str(), &st) == 0;
}

TEST_F(FileHelpersTest, RmDirIfEmptyRemovesOnlyEmptyBranches)
{
    // Both flag values must give the same result on this tree. Each pass has its own root, so the
    // second does not start from what the first removed.
    for (bool recursive : {false, true})
    {
        SCOPED_TRACE(recursive ? "recursive" : "flat");
        const wxString root = Path(recursive ? "r" : "f");
        wxFileName::Mkdir(root + "/empty/deeper/deepest", 0755, wxPATH_MKDIR_FULL);
        wxFileName::Mkdir(root + "/.hidden", 0755, wxPATH_MKDIR_FULL);
        wxFileName::Mkdir(root + "/keep/mid/leaf", 0755, wxPATH_MKDIR_FULL);
        wxFileName::Mkdir(root + "/keep/gone", 0755, wxPATH_MKDIR_FULL);
        // This one file must hold keep/mid, keep and the root in place, while its empty neighbour
        // leaf still goes.
        ASSERT_TRUE(WriteFile(std::string((root + "/keep/mid/file").utf8_str()), "x"));

        wxRmDirIfEmpty(root, recursive);
        EXPECT_FALSE(Exists(root + "/empty"));
        EXPECT_FALSE(Exists(root + "/.hidden"));
        EXPECT_FALSE(Exists(root + "/keep/gone"));
        EXPECT_FALSE(Exists(root + "/keep/mid/leaf"));
        EXPECT_TRUE(Exists(root + "/keep/mid/file"));

        // With the file gone only root/keep/mid is left, a chain of empty folders, so the second
        // call must take the root itself too.
        ASSERT_EQ(std::remove((root + "/keep/mid/file").fn_str()), 0);
        wxRmDirIfEmpty(root, recursive);
        EXPECT_FALSE(Exists(root));
    }
}

TEST_F(FileHelpersTest, RmDirIfEmptyLeavesLinksAndMissingFolders)
{
    const wxString root = Path("links");
    wxFileName::Mkdir(root, 0755, wxPATH_MKDIR_FULL);
    wxFileName::Mkdir(Path("outside/empty"), 0755, wxPATH_MKDIR_FULL);
    // The link leads to a folder with an empty child. A walk that followed it would remove
    // outside/empty.
    ASSERT_EQ(::symlink(Path("outside").fn_str(), (root + "/link").fn_str()), 0);
    wxRmDirIfEmpty(root, true);
    EXPECT_TRUE(Exists(Path("outside/empty"))); // never followed
    EXPECT_TRUE(Exists(root + "/link"));
    wxRmDirIfEmpty(Path("nothing-here"), true); // nothing happens, nothing shown
}

TEST(SplitKeyValue, Cases)
{
    struct Case
    {
        const char* text;
        const char* key;
        const char* value;
    };
    // A value counts only between a quote right after the separator and a quote that ends the
    // text: name="a"b" gives a"b, while name=App and name="open give an empty value. The first
    // separator splits, so k="v=w" gives k and v=w. Spaces stay in the key, and a text that starts
    // with the separator comes back whole as the key.
    const Case cases[] = {
        {"name=\"App\"", "name", "App"},
        {"name=App", "name", ""},
        {"name=\"\"", "name", ""},
        {"=\"x\"", "=\"x\"", ""},
        {"name=\"a\"b\"", "name", "a\"b"},
        {" name =\"v\"", " name ", "v"},
        {"name", "name", ""},
        {"name=", "name", ""},
        {"name=\"open", "name", ""},
        {"k=\"v=w\"", "k", "v=w"},
    };
    for (const Case& c : cases)
    {
        // Both start as "old", so an expected empty value also proves that the call overwrote it.
        wxString key = "old", value = "old";
        SplitKeyValue(c.text, '=', '"', key, value);
        EXPECT_EQ(key, c.key) << c.text;
        EXPECT_EQ(value, c.value) << c.text;
    }
    // Empty text leaves both outputs alone, unlike "name", which clears the value.
    wxString key = "kept", value = "kept";
    SplitKeyValue("", '=', '"', key, value);
    EXPECT_EQ(key, "kept");
    EXPECT_EQ(value, "kept");
}

TEST_F(FileHelpersTest, Md5Vectors)
{
    struct Vector
    {
        std::string data;
        const char* md5;
    };
    // The last input is exactly 15625 MD5 blocks of 64 bytes, so the padding needs a block of its
    // own; the shorter ones end inside a block.
    const Vector vectors[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"The quick brown fox jumps over the lazy dog", "9e107d9d372bb6826bd81d3542a419d6"},
        {std::string(1000000, 'a'), "7707d6ae4e027c70eea2a935c2296f21"},
    };
    for (const Vector& v : vectors)
    {
        ASSERT_TRUE(WriteFile(Env().Root() + "/v", v.data));
        EXPECT_EQ(GetFileMd5(Path("v")), v.md5);
    }
    // Several read-ahead pieces and a ragged end, against Python's hashlib.
    std::string large(3 * 1024 * 1024 + 4097, '\0');
    // The bytes vary with their position, so a lost or swapped piece shows in the sum. The size,
    // 3149825, is one byte past a multiple of 64.
    for (size_t i = 0; i < large.size(); ++i)
        large[i] = static_cast<char>((i * 2654435761u) >> 13);
    ASSERT_TRUE(WriteFile(Env().Root() + "/large", large));
    // The script finds the two paths in sys.argv[1] and sys.argv[2]. It writes the digest without
    // a newline, so the file can be compared as it is.
    ASSERT_EQ(archive_test::Python("import hashlib, sys\n"
                                   "open(sys.argv[2], 'w').write(hashlib.md5(open(sys.argv[1], 'rb').read()).hexdigest())",
                                   {Env().Root() + "/large", Env().Root() + "/large.md5"}),
              0);
    EXPECT_EQ(GetFileMd5(Path("large")), tessel_test::ReadFile(Env().Root() + "/large.md5"));
    // A failure gives empty text, not d41d8cd9..., so it can be told from the sum of an empty
    // file.
    EXPECT_EQ(GetFileMd5(Path("missing")), "");
    EXPECT_EQ(GetFileMd5(Path("")), "");
}

TEST_F(FileHelpersTest, ReadTextFileJoinsLinesAndCapsTheSize)
{
    ASSERT_TRUE(WriteFile(Env().Root() + "/two", "abc\ndef\n"));
    EXPECT_EQ(ReadTextFile(Path("two")), "abcdef");
    // The literal is split after \xBF because a hex escape would otherwise take the letters a, b
    // and c as further digits. The byte order mark must not reach the result.
    ASSERT_TRUE(WriteFile(Env().Root() + "/crlf", "\xEF\xBB\xBF" "abc\r\ndef"));
    EXPECT_EQ(ReadTextFile(Path("crlf")), "abcdef");
    EXPECT_EQ(ReadTextFile(Path("missing")), "");
    // One byte over the limit gives nothing at all rather than a shortened text; exactly the limit
    // is still read whole.
    ASSERT_TRUE(WriteFile(Env().Root() + "/big", std::string(ReadTextFileLimit + 1, 'a')));
    tessel_test::ScopedLogCapture capture;
    EXPECT_EQ(ReadTextFile(Path("big")), "");
    ASSERT_TRUE(WriteFile(Env().Root() + "/limit", std::string(ReadTextFileLimit, 'a')));
    EXPECT_EQ(ReadTextFile(Path("limit")).length(), static_cast<size_t>(ReadTextFileLimit));
}

TEST(FWRulesCreator, ParsesRulesButThisPlatformRemovesNothing)
{
    FWRulesCreator creator;
    FirewallRuleSet set;
    wxArrayString rules;
    // The empty protocol is dropped, so two of the three fields remain.
    rules.Add("app_path=\"/A.app\"|direction=\"in\"|protocol=\"\"");
    // The first value of a repeated key wins and an unknown key is dropped, which leaves one
    // field. The two rules after this one have no usable field and add no entry, so four texts
    // make two rules.
    rules.Add("app_path=\"/first\"|app_path=\"/second\"|bogus=\"x\"");
    rules.Add("");
    rules.Add("bogus=\"only\"");
    creator.ParseRules(rules, set);
    ASSERT_EQ(set.rules.size(), 2u);
    EXPECT_EQ(set.rules[0].size(), 2u);
    EXPECT_EQ(set.rules[0].at(firewall::APP_PATH), "/A.app");
    EXPECT_EQ(set.rules[0].at(firewall::DIRECTION), "in");
    EXPECT_EQ(set.rules[1].size(), 1u);
    EXPECT_EQ(set.rules[1].at(firewall::APP_PATH), "/first");

    tessel_test::ScopedLogCapture capture;
    EXPECT_FALSE(creator.RemoveRules("/A.app", "set", rules));
    bool notRunning = false, notImplemented = false;
    for (const std::string& line : capture.Log().Texts())
    {
        notRunning |= line.find("Firewall Service is not running") != std::string::npos;
        notImplemented |= line.find("Not implemented") != std::string::npos;
    }
    EXPECT_TRUE(notRunning);
    EXPECT_TRUE(notImplemented);
}

// Every level made is 0755, whatever the umask; levels that were there keep their mode.
TEST_F(FileHelpersTest, FolderLevelsAreMade0755WhateverTheUmask)
{
    for (mode_t mask : {0000, 0022, 0077})
    {
        SCOPED_TRACE(mask);
        // to_string writes the mask in decimal, so 0022 gives the folder m18 and 0077 gives m63.
        const wxString top = Path("m" + std::to_string(mask));
        ASSERT_TRUE(wxFileName::Mkdir(top, 0700));
        // The umask belongs to the whole process. Results are kept in variables and checked after
        // it is restored, so a failed assertion cannot leave it changed for later tests.
        const mode_t saved = ::umask(mask);
        wxArrayString created;
        const bool made = platform::MakeFolderPath(top + "/a/b/c", &created);
        const bool again = platform::MakeFolderPath(top + "/a/b/c", &created);
        ::umask(saved);
        EXPECT_TRUE(made);
        EXPECT_TRUE(again);
        // Three entries show that the second call neither cleared the list nor added the existing
        // levels again, which would give 0 or 6.
        ASSERT_EQ(created.size(), 3u) << "the second call makes nothing";
        EXPECT_EQ(created[0], top + "/a");
        EXPECT_EQ(created[2], top + "/a/b/c");
        for (const wxString& level : created)
        {
            struct stat st {};
            ASSERT_EQ(::stat(level.fn_str(), &st), 0);
            // Under mask 0077 a plain mkdir with 0755 would give 0700, so the mode cannot come
            // from mkdir alone.
            EXPECT_EQ(st.st_mode & 07777, 0755u) << level;
        }
        struct stat st {};
        ASSERT_EQ(::stat(top.fn_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0700u) << "an existing level is left as it was";
    }
    ASSERT_TRUE(WriteFile(Path("file").ToStdString(), "x"));
    EXPECT_FALSE(platform::MakeFolderPath(Path("file/sub")));
    EXPECT_FALSE(platform::MakeFolderPath("relative/path"));
}

// What a replacement killed half-way left goes at the next start; nothing else does.
TEST_F(FileHelpersTest, StaleReplacementFilesAreRemoved)
{
    const wxString folder = Path("prefs");
    ASSERT_TRUE(wxFileName::Mkdir(folder, 0700));
    // A process id that is certainly gone: a child that has been reaped.
    const pid_t child = ::fork();
    // _exit ends the child without running the exit handlers or flushing the buffers it copied
    // from the test process.
    if (child == 0)
        ::_exit(0);
    int status = 0;
    // Until it is reaped, an ended child still holds its process id and would look alive.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    const std::string dead = std::to_string(child);
    const std::string alive = std::to_string(::getppid());
    // The names to be removed have a leading dot, a name, the id of an ended process, a number and
    // a final .tmp. Each other name breaks one of these rules.
    struct Case
    {
        std::string name;
        bool removed;
    } cases[] = {
        {".com.velmo.plist." + dead + ".0.tmp", true},
        {".bootstrap.xml." + dead + ".17.tmp", true},
        {".com.velmo.plist." + alive + ".0.tmp", false}, // its writer still runs
        {"com.velmo.plist." + dead + ".0.tmp", false},   // no leading dot
        {".com.velmo.plist." + dead + ".x.tmp", false},
        {".com.velmo.plist." + dead + ".0.tmp.bak", false},
        {".plist..0.tmp", false},
        {"com.velmo.plist", false},
    };
    for (const Case& c : cases)
        ASSERT_TRUE(WriteFile(folder.ToStdString() + "/" + c.name, "x"));
    // A link and a folder of the pattern are not regular files of ours.
    ASSERT_EQ(::symlink("com.velmo.plist", (folder.ToStdString() + "/.link." + dead + ".1.tmp").c_str()), 0);
    ASSERT_TRUE(wxFileName::Mkdir(folder + "/.dir." + dead + ".2.tmp", 0700));
    // Another user's file stays (only the superuser can make one here).
    const std::string foreign = folder.ToStdString() + "/.foreign." + dead + ".3.tmp";
    ASSERT_TRUE(WriteFile(foreign, "x"));
    // Without superuser rights the file would stay our own and match the pattern, so it would be
    // removed and raise the count to 3. It is deleted beforehand in that case.
    const bool foreignMade = ::geteuid() == 0 && ::chown(foreign.c_str(), 65534, 65534) == 0;
    if (!foreignMade)
        ::unlink(foreign.c_str());

    // Only the two cases marked true count.
    EXPECT_EQ(platform::RemoveStaleReplacementFiles(folder), 2);
    for (const Case& c : cases)
        EXPECT_EQ(Exists(folder + "/" + c.name), !c.removed) << c.name;
    EXPECT_TRUE(Exists(folder + "/.link." + dead + ".1.tmp"));
    EXPECT_TRUE(Exists(folder + "/.dir." + dead + ".2.tmp"));
    EXPECT_EQ(Exists(foreign), foreignMade);
    EXPECT_EQ(platform::RemoveStaleReplacementFiles(Path("missing")), 0);
}

} // namespace
