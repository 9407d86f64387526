#include "base/CommonSingleton.h"
#include "record/InstallerLogSingleton.h"
#include "TestEnvironment.h"

#include <gtest/gtest.h>

#include <wx/filename.h>
#include <wx/weakref.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <thread>
#include <vector>

using tessel_test::ReadFile;
using tessel_test::WriteFile;

namespace {

using Record = CommonSingleton<InstallerLogSingleton>;

class InstallRecordTest : public tessel_test::TesselTest
{
protected:
    void SetUp() override
    {
        TesselTest::SetUp();
        Record::Destroy();
        m_folder = Env().Root() + "/install";
        ::mkdir(m_folder.c_str(), 0755);
    }
    void TearDown() override
    {
        Record::Destroy();
        TesselTest::TearDown();
    }

    std::string LogPath() const { return m_folder + "/Install.log"; }
    InstallerLogWriter* Writer() { return Record::Instance()->GetWriter(); }
    int Open(bool readOnly = false)
    {
        return Record::Instance()->InitInstallLog(wxString::FromUTF8(m_folder + "/"), readOnly);
    }

    std::string m_folder;
};

TEST_F(InstallRecordTest, GoldenFileWithGroupsEscapingAndFolderOrder)
{
    ASSERT_EQ(Open(), INSTALL_LOG_OK);
    InstallerLogWriter* w = Writer();
    EXPECT_EQ(w->AddFile("/opt/My App/bin/run"), 0);
    EXPECT_EQ(w->AddFile("/opt/My App/bin/run"), 0); // recorded twice, one entry
    EXPECT_EQ(w->AddFolder("/a"), 0);
    EXPECT_EQ(w->AddFolder("/a/b/c"), 0);
    EXPECT_EQ(w->AddFolder("/a/b"), 0);
    EXPECT_EQ(w->AddRegistry("com.velmomobile.app/InstallPath"), 0);
    EXPECT_EQ(w->SetInstallPath("/home/u/Apps"), 0);
    EXPECT_EQ(w->AddProcess("Tessel"), 0);
    EXPECT_EQ(w->AddProcess("sub/proc"), 0);
    EXPECT_EQ(w->AddProcessToKill("/usr/bin/agent"), 0);
    EXPECT_EQ(w->AddUninstallApp("Old App"), 0);
    EXPECT_EQ(w->AddPort("8080"), 0);
    EXPECT_EQ(w->AddFile("/x=y;[z]#"), 0);
    EXPECT_EQ(w->Flush(), 0);
    EXPECT_EQ(w->AddFolder("/late"), 0);
    EXPECT_EQ(w->AddFolder("/a/b"), 0); // already present: keeps its place
    EXPECT_EQ(w->Flush(), 0);

    // Groups appear in the order of their first write (the folders at the first
    // flush); a key with '/' left in it opens a sub-group, and a nested group also
    // writes its parent's header.
    const std::string expected = "[Files]\n"
                                 "\\\\opt\\\\My\\ App\\\\bin\\\\run=1\n"
                                 "\\\\x\\=y\\;\\[z\\]\\#=1\n"
                                 "[Registry]\n"
                                 "com.velmomobile.app\\\\InstallPath=1\n"
                                 "[InstallPath]\n"
                                 "\\\\home\\\\u\\\\Apps=1\n"
                                 "[Processes]\n"
                                 "Tessel=1\n"
                                 "[Processes/sub]\n"
                                 "proc=1\n"
                                 "[Processes/Kill]\n"
                                 "\\\\usr\\\\bin\\\\agent=1\n"
                                 "[Applications]\n"
                                 "[Applications/Uninstall]\n"
                                 "Old\\ App=1\n"
                                 "[Ports]\n"
                                 "8080=1\n"
                                 "[Folders]\n"
                                 "\\\\a\\\\b\\\\c=1\n"
                                 "\\\\a\\\\b=1\n"
                                 "\\\\a=1\n"
                                 "\\\\late=1\n";
    EXPECT_EQ(ReadFile(LogPath()), expected);
}

TEST_F(InstallRecordTest, OpenResultsForPathsAndModes)
{
    // A path without a trailing separator names the file itself.
    EXPECT_EQ(Record::Instance()->InitInstallLog(wxString::FromUTF8(m_folder + "/other.txt"), false),
              INSTALL_LOG_OK);
    Writer()->AddFile("/f");
    EXPECT_EQ(Writer()->Flush(), 0);
    EXPECT_NE(ReadFile(m_folder + "/other.txt").find("[Files]"), std::string::npos);

    EXPECT_EQ(Record::Instance()->InitInstallLog(wxString::FromUTF8(m_folder + "/missing/"), false),
              INSTALL_LOG_MISSING);
    EXPECT_EQ(Record::Instance()->InitInstallLog(wxString::FromUTF8(m_folder + "/"), true),
              INSTALL_LOG_MISSING);
    if (::geteuid() != 0)
    {
        const std::string locked = m_folder + "/locked";
        ::mkdir(locked.c_str(), 0555);
        EXPECT_EQ(Record::Instance()->InitInstallLog(wxString::FromUTF8(locked + "/"), false),
                  INSTALL_LOG_FAILED);
        ::chmod(locked.c_str(), 0755);
    }
}

TEST_F(InstallRecordTest, UnopenedAndDestroyedRecordsKeepNothing)
{
    InstallerLogWriter* w = Writer();
    EXPECT_EQ(w->AddFile("/early"), INSTALL_LOG_NOT_OPEN);
    EXPECT_EQ(w->AddFolder("/early"), INSTALL_LOG_NOT_OPEN);
    EXPECT_EQ(w->Flush(), INSTALL_LOG_NOT_OPEN);

    ASSERT_EQ(Open(), INSTALL_LOG_OK);
    wxWeakRef<InstallerLogWriter> weak(Writer());
    Writer()->AddFile("/kept");
    Writer()->AddFolder("/pending"); // written by the destruction's flush
    Record::Destroy();
    EXPECT_EQ(weak.get(), nullptr);
    const std::string saved = ReadFile(LogPath());
    EXPECT_EQ(saved, "[Files]\n\\\\kept=1\n[Folders]\n\\\\pending=1\n");

    // A fresh record after the destruction is unopened: its writes are lost.
    EXPECT_EQ(Writer()->AddFile("/lost"), INSTALL_LOG_NOT_OPEN);
    Record::Destroy();
    EXPECT_EQ(ReadFile(LogPath()), saved);
}

TEST_F(InstallRecordTest, ReadOnlyRecordRefusesEveryWrite)
{
    ASSERT_TRUE(WriteFile(LogPath(), "[Files]\nold=1\n"));
    struct stat before {};
    ::stat(LogPath().c_str(), &before);
    ASSERT_EQ(Open(true), INSTALL_LOG_OK);
    InstallerLogWriter* w = Writer();
    EXPECT_EQ(w->AddFile("/f"), INSTALL_LOG_READ_ONLY);
    EXPECT_EQ(w->AddFolder("/d"), INSTALL_LOG_READ_ONLY);
    EXPECT_EQ(w->AddProcess("p"), INSTALL_LOG_READ_ONLY);
    EXPECT_EQ(w->AddPort("1"), INSTALL_LOG_READ_ONLY);
    EXPECT_EQ(w->SetInstallPath("/i"), INSTALL_LOG_READ_ONLY);
    EXPECT_EQ(w->Flush(), INSTALL_LOG_READ_ONLY);
    Record::Destroy();
    struct stat after {};
    ::stat(LogPath().c_str(), &after);
    EXPECT_EQ(ReadFile(LogPath()), "[Files]\nold=1\n");
    EXPECT_EQ(before.st_ino, after.st_ino);
}

TEST_F(InstallRecordTest, ExistingRecordKeepsItsEntries)
{
    ASSERT_TRUE(WriteFile(LogPath(), "[Files]\nold=1\n"));
    ASSERT_EQ(Open(), INSTALL_LOG_OK);
    Writer()->AddFile("new");
    Writer()->Flush();
    EXPECT_EQ(ReadFile(LogPath()), "[Files]\nold=1\nnew=1\n");
}

TEST_F(InstallRecordTest, KeysWithControlCharactersAreRefused)
{
    ASSERT_EQ(Open(), INSTALL_LOG_OK);
    InstallerLogWriter* w = Writer();
    const wxString forged[] = {"/a\n[Ports]\n22", "/b\rc", wxString("/t\tab"), wxString("x\x7f")};
    for (const wxString& key : forged)
    {
        EXPECT_EQ(w->AddFile(key), INSTALL_LOG_FAILED);
        EXPECT_EQ(w->AddFolder(key), INSTALL_LOG_FAILED);
        EXPECT_EQ(w->AddProcess(key), INSTALL_LOG_FAILED);
        EXPECT_EQ(w->AddPort(key), INSTALL_LOG_FAILED);
    }
    EXPECT_EQ(w->AddFile(""), INSTALL_LOG_FAILED);
    w->AddFile("/ok");
    EXPECT_EQ(w->Flush(), 0);
    EXPECT_EQ(ReadFile(LogPath()), "[Files]\n\\\\ok=1\n");
}

// The extraction records from UTF-8 paths; each path must give the same entry, and
// the same refusal, as its wide-text twin.
TEST_F(InstallRecordTest, Utf8PathsRecordAsTheirWideText)
{
    const std::string paths[] = {"/inst/a b/\xc3\xa9t\xc3\xa9.txt", "/inst/x=y;z", "/inst/dup", "/inst/dup",
                                 "/inst/bad\nline", "/inst/del\x7f", ""};
    std::string expected;
    for (bool utf8 : {false, true})
    {
        SCOPED_TRACE(utf8 ? "utf-8" : "wide");
        Record::Destroy();
        ::unlink(LogPath().c_str());
        ASSERT_EQ(Open(), INSTALL_LOG_OK);
        InstallerLogWriter* w = Writer();
        for (const std::string& path : paths)
        {
            const wxString wide = wxString::FromUTF8(path);
            const int file = utf8 ? w->AddFileUtf8(path) : w->AddFile(wide);
            const int folder = utf8 ? w->AddFolderUtf8(path + "/f") : w->AddFolder(wide + "/f");
            const bool refused = path.empty() || path.find_first_of("\n\x7f") != std::string::npos;
            EXPECT_EQ(file, refused ? INSTALL_LOG_FAILED : INSTALL_LOG_OK) << path;
            EXPECT_EQ(folder, path.find_first_of("\n\x7f") != std::string::npos ? INSTALL_LOG_FAILED : INSTALL_LOG_OK)
                << path;
        }
        EXPECT_EQ(w->Flush(), 0);
        if (!utf8)
            expected = ReadFile(LogPath());
        else
            EXPECT_EQ(ReadFile(LogPath()), expected);
    }
    EXPECT_NE(expected.find("[Folders]"), std::string::npos);
    EXPECT_NE(expected.find("\\\\dup=1"), std::string::npos);
}

TEST_F(InstallRecordTest, FailingFlushKeepsEntriesForTheNextSave)
{
    ASSERT_EQ(Open(), INSTALL_LOG_OK);
    Writer()->AddFile("/one");
    ASSERT_EQ(Writer()->Flush(), 0);
    // A folder where the file should be makes the save fail, even for root.
    ASSERT_EQ(::unlink(LogPath().c_str()), 0);
    ASSERT_EQ(::mkdir(LogPath().c_str(), 0755), 0);
    Writer()->AddFolder("/waiting");
    EXPECT_EQ(Writer()->Flush(), INSTALL_LOG_FAILED);
    ASSERT_EQ(::rmdir(LogPath().c_str()), 0);
    EXPECT_EQ(Writer()->Flush(), 0);
    EXPECT_EQ(ReadFile(LogPath()), "[Files]\n\\\\one=1\n[Folders]\n\\\\waiting=1\n");
}

struct Counted
{
    Counted() : value(42) { ++constructed; }
    int value;
    static std::atomic<int> constructed;
};
std::atomic<int> Counted::constructed{0};

TEST(CommonSingleton, ConcurrentFirstUseCreatesOneCompleteInstance)
{
    CommonSingleton<Counted>::Destroy();
    Counted::constructed = 0;
    std::vector<std::thread> threads;
    std::vector<Counted*> seen(8, nullptr);
    std::atomic<bool> go{false};
    for (size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back([&, i] {
            while (!go)
            {
            }
            seen[i] = CommonSingleton<Counted>::Instance();
            EXPECT_EQ(seen[i]->value, 42);
        });
    go = true;
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(Counted::constructed, 1);
    for (Counted* p : seen)
        EXPECT_EQ(p, seen[0]);
    CommonSingleton<Counted>::Destroy();
    CommonSingleton<Counted>::Destroy(); // a second destroy is harmless
    EXPECT_NE(CommonSingleton<Counted>::Instance(), nullptr);
    EXPECT_EQ(Counted::constructed, 2);
}

} // namespace
