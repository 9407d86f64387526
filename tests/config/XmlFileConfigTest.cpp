// The XML configuration store: classification of elements, paths, reads, writes,
// saving and the failure cases.
#include "TestEnvironment.h"
#include "WxTestSupport.h"
#include "config/wxXmlFileConfig.h"

#include <gtest/gtest.h>

#include <wx/filefn.h>
#include <wx/utils.h>

#include <filesystem>
#include <memory>
#include <set>

namespace fs = std::filesystem;
using tessel_test::ReadFile;
using tessel_test::WriteFile;

namespace {

// Each test works on files below its own root folder. Opening a second store on the same path is
// how the tests see what really reached the disk, since the first store answers from memory.
class XmlConfig : public tessel_test::TesselTest
{
protected:
    std::string File(const std::string& name = "meta.xml") { return Env().Root() + "/" + name; }

    // The store as the updater step builds it: the file as local name, style 3.
    std::unique_ptr<wxXmlFileConfig> Open(const std::string& path)
    {
        return std::unique_ptr<wxXmlFileConfig>(
            new wxXmlFileConfig("", "", wxString::FromUTF8(path), "", 3, wxConvAuto()));
    }

    // The same file is overwritten on each call, so only the latest text is on disk. The write is
    // checked with EXPECT because ASSERT cannot be used in a function that returns a value.
    std::unique_ptr<wxXmlFileConfig> OpenText(const std::string& xml)
    {
        EXPECT_TRUE(WriteFile(File(), xml));
        return Open(File());
    }

    // Collects the direct children of the current group. The index carries the position from the
    // First call to the Next calls and must not be touched in between; a set is returned so that
    // the tests do not depend on the order.
    static std::set<wxString> Names(wxXmlFileConfig& cfg, bool groups)
    {
        std::set<wxString> names;
        wxString name;
        long index = 0;
        bool more = groups ? cfg.GetFirstGroup(name, index) : cfg.GetFirstEntry(name, index);
        while (more)
        {
            names.insert(name);
            more = groups ? cfg.GetNextGroup(name, index) : cfg.GetNextEntry(name, index);
        }
        return names;
    }
};

TEST_F(XmlConfig, ElementsAreEntriesOrGroups)
{
    auto cfg = OpenText("<?xml version=\"1.0\"?>\n<sidecar>\n"
                        "  <url>https://example.com/sc.zip</url>\n"
                        "  <nested><md5>abc</md5><deeper><x>1</x></deeper></nested>\n"
                        "  <empty/>\n"
                        "  <flagged enabled=\"yes\"/>\n"
                        "  <cdata><![CDATA[raw]]></cdata>\n"
                        "</sidecar>\n");
    ASSERT_TRUE(cfg->IsOk());
    // An element with text, or with an attribute and no children, is an entry. One with neither,
    // or with a child that is not plain text, is a group, which puts "empty" and "cdata" on the
    // next line.
    EXPECT_EQ(Names(*cfg, false), (std::set<wxString>{"url", "flagged"}));
    EXPECT_EQ(Names(*cfg, true), (std::set<wxString>{"nested", "empty", "cdata"}));
    // The four are url, flagged, nested/md5 and nested/deeper/x.
    EXPECT_EQ(cfg->GetNumberOfEntries(true), 4u);
    // Every child node is classified, so the CDATA section itself counts as a group.
    EXPECT_EQ(cfg->GetNumberOfGroups(true), 5u);

    EXPECT_TRUE(cfg->HasEntry("url"));
    EXPECT_EQ(cfg->Read("url", "none"), "https://example.com/sc.zip");
    EXPECT_EQ(cfg->Read("/nested/md5", "none"), "abc");
    EXPECT_EQ(cfg->Read("nested/deeper/x", 0L), 1L);
    // The entry exists but has no text, so the result is the empty text and not the default
    // "none".
    EXPECT_EQ(cfg->Read("flagged", "none"), "");
    EXPECT_FALSE(cfg->HasEntry("cdata"));
    EXPECT_TRUE(cfg->HasGroup("cdata"));
    EXPECT_TRUE(cfg->HasGroup("/nested/deeper"));
    EXPECT_FALSE(cfg->HasGroup("url"));
    // An empty name is not taken as the current group, although an empty path means the root.
    EXPECT_FALSE(cfg->HasGroup(""));
    EXPECT_EQ(cfg->GetPath(), "");
}

TEST_F(XmlConfig, NamesAreCaseSensitive)
{
    auto cfg = OpenText("<r><Url>a</Url></r>");
    EXPECT_TRUE(cfg->HasEntry("Url"));
    EXPECT_FALSE(cfg->HasEntry("url"));
}

TEST_F(XmlConfig, ValuesAreNotExpandedFromTheEnvironment)
{
    // One variable is set before the file is opened and the other after it, so expansion would
    // show whether it happened on loading or on reading.
    Env().Set("TESSEL_SECRET", "leaked");
    auto cfg = OpenText("<r><url>https://h/$TESSEL_SECRET/${TESSEL_SECRET}/${HOME}</url>"
                        "<n>$TESSEL_NUM</n></r>");
    Env().Set("TESSEL_NUM", "5");
    EXPECT_EQ(cfg->Read("url", ""), "https://h/$TESSEL_SECRET/${TESSEL_SECRET}/${HOME}");
    long n = 0;
    // Had the text been expanded to "5", this numeric read would succeed.
    EXPECT_FALSE(cfg->Read("n", &n));
}

// One step of navigation: "from" is set first, "to" is applied on top of it, and "result" is the
// path reported afterwards.
struct PathCase
{
    const char* from;
    const char* to;
    const char* result;
};

TEST_F(XmlConfig, PathsAreResolvedAgainstTheCurrentOne)
{
    auto cfg = Open(File("none.xml"));
    // The root is reported as an empty path, and both "" and "/" lead there. Going up past the
    // root stays at the root, repeated slashes count as one, and "." and ".." are resolved in the
    // middle of a path: "/x/./y/../z" drops "." and "y" and gives "/x/z".
    const PathCase cases[] = {
        {"/a/b", "c", "/a/b/c"},      {"/a/b", "../c", "/a/c"},     {"/a/b", "../../..", ""},
        {"/a/b", "/x/./y/../z", "/x/z"}, {"/a/b", "", ""},           {"/a/b", "c/../d", "/a/b/d"},
        {"", "..", ""},               {"/a", "//b//", "/b"},        {"/a/b", "/", ""},
    };
    for (const PathCase& c : cases)
    {
        // Each "from" is absolute or empty, so it gives a known start whatever path the previous
        // case left.
        cfg->SetPath(c.from);
        cfg->SetPath(c.to);
        EXPECT_EQ(cfg->GetPath(), c.result) << c.from << " then " << c.to;
    }
}

TEST_F(XmlConfig, TypedReads)
{
    // Blanks around a number are accepted, but characters left over after it are not: " 42 \t"
    // reads as 42 while "4x" fails.
    auto cfg = OpenText("<r><n> 42 \t</n><bad>4x</bad><neg>-7</neg><b64>aGVsbG8=</b64>"
                        "<notb64>a*b</notb64><unpadded>aGVsbG8</unpadded><blank x=\"1\"/></r>");
    long n = 0;
    EXPECT_TRUE(cfg->Read("n", &n));
    EXPECT_EQ(n, 42);
    EXPECT_FALSE(cfg->Read("bad", &n));
    EXPECT_TRUE(cfg->Read("neg", &n));
    EXPECT_EQ(n, -7);
    EXPECT_FALSE(cfg->Read("missing", &n));
    EXPECT_EQ(cfg->Read("missing", 9L), 9L);

    wxMemoryBuffer buf;
    EXPECT_TRUE(cfg->Read("b64", &buf));
    EXPECT_EQ(std::string(static_cast<const char*>(buf.GetData()), buf.GetDataLen()), "hello");
    // A text that is not base64 is a failed read with nothing in the buffer.
    EXPECT_FALSE(cfg->Read("notb64", &buf));
    EXPECT_EQ(buf.GetDataLen(), 0u);
    // The buffer is filled again with "hello", so that the zero length after the next failure
    // proves it was cleared and not merely still empty.
    EXPECT_TRUE(cfg->Read("b64", &buf));
    // The text is "aGVsbG8=" without its padding, seven characters where base64 needs a multiple
    // of four.
    EXPECT_FALSE(cfg->Read("unpadded", &buf));
    EXPECT_EQ(buf.GetDataLen(), 0u);
    // The attribute makes "blank" an entry although it has no text, so this read succeeds with no
    // bytes, unlike the missing entry below.
    EXPECT_TRUE(cfg->Read("blank", &buf)) << "an empty text is empty data";
    EXPECT_EQ(buf.GetDataLen(), 0u);
    EXPECT_FALSE(cfg->Read("missing", &buf));
}

// An entry asked for under a group that does not exist leaves the current group as the
// current path says, so the next relative read is from the right group.
TEST_F(XmlConfig, FailedEntryQueryKeepsTheCurrentGroup)
{
    // Both groups hold an entry "v" with different values, so a current group left in the wrong
    // place shows up as "2" instead of "1".
    auto cfg = OpenText("<r><one><v>1</v></one><two><v>2</v><deeper/></two></r>");
    cfg->SetPath("/one");
    // The lookups break off at different depths and by absolute and relative paths, and each has
    // entered /two before it fails.
    for (const char* name : {"/two/missing/v", "/two/deeper/none/v", "../two/missing/v"})
    {
        EXPECT_FALSE(cfg->HasEntry(name)) << name;
        EXPECT_EQ(cfg->GetPath(), "/one") << name;
        EXPECT_EQ(cfg->Read("v", ""), "1") << "after " << name;
        EXPECT_TRUE(cfg->HasEntry("v")) << name;
    }
}

// A file in another declared encoding is read as such and saved whole as UTF-8.
TEST_F(XmlConfig, OtherEncodingsAreSavedAsUtf8)
{
    const char* const declarations[] = {
        "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>",
        // The toolkit takes the version from the raw text and misreads spaced quotes.
        "<?xml version=\n\"1.0\" encoding=\"ISO-8859-1\"?>",
        "<?xml version = '1.0' encoding = 'ISO-8859-1' ?>",
    };
    for (const char* declaration : declarations)
    {
        SCOPED_TRACE(declaration);
        // The byte e9 is an accented e in ISO-8859-1 but not valid UTF-8 by itself, so the name
        // comes out right only if the declared encoding is honoured.
        auto cfg = OpenText(std::string(declaration) + "\n<r><name>caf\xe9</name></r>\n");
        EXPECT_EQ(cfg->Read("name", ""), wxString::FromUTF8("caf\xc3\xa9"));
        // The euro sign does not exist in ISO-8859-1; saving in the file's first encoding would
        // lose it.
        EXPECT_TRUE(cfg->Write("price", wxString::FromUTF8("5 \xe2\x82\xac")));
        EXPECT_TRUE(cfg->Flush());
        const std::string text = ReadFile(File());
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test.
        EXPECT_EQ(text.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>", 0), 0u) << text;
        cfg = Open(File());
        EXPECT_EQ(cfg->Read("name", ""), wxString::FromUTF8("caf\xc3\xa9"));
        EXPECT_EQ(cfg->Read("price", ""), wxString::FromUTF8("5 \xe2\x82\xac"));
    }
}

TEST_F(XmlConfig, WriteFlushAndReadBack)
{
    const std::string path = File("out.xml");
    {
        auto cfg = Open(path);
        ASSERT_TRUE(cfg->IsOk());
        EXPECT_TRUE(cfg->Write("/sidecar/url", "https://example.com/a&b<c>"));
        EXPECT_TRUE(cfg->Write("/sidecar/size", 1234L));
        // A zero byte, a control character and ff cannot stand in XML text as they are, so they
        // have to travel encoded. The leading zero also shows that the length counts and not a
        // terminator.
        const char bytes[] = {'\0', '\x01', '\xff', 'z'};
        wxMemoryBuffer buf;
        buf.AppendData(bytes, sizeof(bytes));
        EXPECT_TRUE(cfg->Write("blob", buf));
        EXPECT_TRUE(cfg->Write("first", "1"));
        EXPECT_TRUE(cfg->Write("second", "2"));
        // The most recently added comes first.
        wxString name;
        long index = 0;
        ASSERT_TRUE(cfg->GetFirstEntry(name, index));
        EXPECT_EQ(name, "second");
        EXPECT_TRUE(cfg->Flush());
    }
    const std::string text = ReadFile(path);
    // A store that starts without a file names its root element "config".
    EXPECT_NE(text.find("<config>"), std::string::npos);
    EXPECT_NE(text.find("&amp;b&lt;c&gt;"), std::string::npos);

    auto cfg = Open(path);
    EXPECT_EQ(cfg->Read("/sidecar/url", ""), "https://example.com/a&b<c>");
    EXPECT_EQ(cfg->Read("sidecar/size", 0L), 1234L);
    wxMemoryBuffer buf;
    ASSERT_TRUE(cfg->Read("blob", &buf));
    ASSERT_EQ(buf.GetDataLen(), 4u);
    // The cast matters: as a signed char the byte would be -1 and never equal 0xff.
    EXPECT_EQ(static_cast<const unsigned char*>(buf.GetData())[2], 0xff);
    // The five are sidecar/url, sidecar/size, blob, first and second.
    EXPECT_EQ(cfg->GetNumberOfEntries(true), 5u);
}

// In memory the written element is an entry, but on disk it has neither text nor attributes, and
// loading classifies such an element as a group. An empty value therefore does not survive a round
// trip.
TEST_F(XmlConfig, EmptyValueComesBackAsEmptyGroup)
{
    const std::string path = File("empty.xml");
    {
        // Nothing is flushed by hand here: the store saves its changes when it is destroyed at the
        // end of the scope.
        auto cfg = Open(path);
        ASSERT_TRUE(cfg->Write("blank", ""));
        EXPECT_TRUE(cfg->HasEntry("blank"));
    }
    auto cfg = Open(path);
    EXPECT_FALSE(cfg->HasEntry("blank"));
    EXPECT_TRUE(cfg->HasGroup("blank"));
}

TEST_F(XmlConfig, AskingDoesNotMakeGroupsButReadingDoesInMemoryOnly)
{
    const std::string xml = "<r><a>1</a></r>";
    auto cfg = OpenText(xml);
    EXPECT_FALSE(cfg->HasEntry("/nowhere/x"));
    EXPECT_FALSE(cfg->HasGroup("nowhere"));
    EXPECT_EQ(cfg->GetPath(), "");
    EXPECT_EQ(cfg->Read("a", ""), "1"); // the current group still matches the path

    wxString value = "kept";
    // The failed read leaves the caller's value alone but creates the groups on the way to the
    // entry, "made" and "made/on".
    EXPECT_FALSE(cfg->Read("/made/on/read", &value));
    EXPECT_EQ(value, "kept");
    EXPECT_TRUE(cfg->HasGroup("made/on"));
    EXPECT_TRUE(cfg->Flush());
    // The store is destroyed before the comparison so that its closing save is covered too. The
    // file must still match byte for byte, because groups made by reading do not count as changes.
    cfg.reset();
    EXPECT_EQ(ReadFile(File()), xml);
}

TEST_F(XmlConfig, BangNamesAreRefusedOnWriteOnly)
{
    auto cfg = OpenText("<r><x>1</x></r>");
    EXPECT_FALSE(cfg->Write("!bang", "x"));
    EXPECT_FALSE(cfg->HasEntry("!bang"));
    // Reads are not refused, they simply find nothing.
    wxString value = "kept";
    EXPECT_FALSE(cfg->Read("!bang", &value));
    EXPECT_EQ(value, "kept");
}

TEST_F(XmlConfig, AttributeEntryGetsATextChildWhenWritten)
{
    // The element counts as an entry only through its attribute and has no text node to change, so
    // the write has to add one.
    auto cfg = OpenText("<r><flag on=\"1\"/></r>");
    ASSERT_TRUE(cfg->HasEntry("flag"));
    EXPECT_TRUE(cfg->Write("flag", "v"));
    EXPECT_EQ(cfg->Read("flag", ""), "v");
}

TEST_F(XmlConfig, RenamesKeepContent)
{
    auto cfg = Open(File("r.xml"));
    ASSERT_TRUE(cfg->Write("/g/inner/x", "1"));
    ASSERT_TRUE(cfg->Write("/g/only", "v"));
    // RenameGroup takes a name relative to the current group, so the path goes back to the root
    // first.
    cfg->SetPath("/");
    EXPECT_TRUE(cfg->RenameGroup("g", "h"));
    EXPECT_FALSE(cfg->HasGroup("g"));
    EXPECT_EQ(cfg->Read("/h/inner/x", ""), "1");
    EXPECT_FALSE(cfg->RenameGroup("g", "k"));

    cfg->SetPath("/h");
    EXPECT_TRUE(cfg->RenameEntry("only", "renamed"));
    EXPECT_EQ(cfg->Read("/h/renamed", ""), "v");
    EXPECT_FALSE(cfg->RenameEntry("missing", "x"));
    cfg->SetPath("/h");
    ASSERT_TRUE(cfg->Write("other", "o"));
    // A name that is already taken is refused, so a rename cannot overwrite or double another
    // entry.
    EXPECT_FALSE(cfg->RenameEntry("renamed", "other"));

    // A group whose only entry is renamed stays where it was.
    ASSERT_TRUE(cfg->Write("/a/b/single", "s"));
    cfg->SetPath("/a/b");
    EXPECT_TRUE(cfg->RenameEntry("single", "moved"));
    EXPECT_EQ(cfg->Read("/a/b/moved", ""), "s");
    // Deleting the last entry removes its group and moves the path up, as the deletion test shows.
    // A rename must not take that road, or the entry would end up in /a.
    EXPECT_FALSE(cfg->HasEntry("/a/moved"));
}

TEST_F(XmlConfig, DeletionsReachTheFile)
{
    const std::string path = File("d.xml");
    {
        auto cfg = Open(path);
        ASSERT_TRUE(cfg->Write("/a/b/x", "1"));
        ASSERT_TRUE(cfg->Write("/top/y", "2"));
        ASSERT_TRUE(cfg->Write("keep", "3"));
    }
    {
        auto cfg = Open(path);
        // The path is put inside the group that is about to vanish, to show that the store moves
        // it up to the surviving parent.
        cfg->SetPath("/a/b");
        EXPECT_TRUE(cfg->DeleteEntry("x"));
        // The emptied group goes; a group right below the root stays.
        EXPECT_EQ(cfg->GetPath(), "/a");
        EXPECT_FALSE(cfg->HasGroup("/a/b"));
        EXPECT_TRUE(cfg->HasGroup("/a"));
        cfg->SetPath("/top");
        EXPECT_TRUE(cfg->DeleteEntry("y"));
        EXPECT_TRUE(cfg->HasGroup("/top"));
        // Deleting what is already gone reports failure, for entries here and for groups below.
        EXPECT_FALSE(cfg->DeleteEntry("y"));
        cfg->SetPath("/");
        EXPECT_TRUE(cfg->DeleteGroup("top"));
        EXPECT_FALSE(cfg->DeleteGroup("top"));
        EXPECT_TRUE(cfg->Flush());
    }
    auto cfg = Open(path);
    EXPECT_FALSE(cfg->HasGroup("/a/b"));
    EXPECT_FALSE(cfg->HasGroup("top"));
    EXPECT_EQ(cfg->Read("keep", ""), "3");
}

TEST_F(XmlConfig, DeleteAllRemovesTheLocalFile)
{
    auto cfg = OpenText("<r><a>1</a></r>");
    // The file goes at once, but the store stays valid and empty and accepts new writes.
    EXPECT_TRUE(cfg->DeleteAll());
    EXPECT_FALSE(fs::exists(File()));
    EXPECT_TRUE(cfg->IsOk());
    EXPECT_EQ(cfg->GetNumberOfEntries(), 0u);
    EXPECT_TRUE(cfg->Write("b", "2"));
}

TEST_F(XmlConfig, UnreadableFileMakesAnInvalidStore)
{
    // The capture starts before the first store is opened, because one of the expected messages is
    // logged during loading.
    tessel_test::ScopedLogCapture capture;
    // An empty file, text without markup and an element that is never closed all fail to parse.
    // Each must give a store that refuses reads and writes instead of an empty one that looks
    // usable.
    for (const char* text : {"", "not xml at all", "<open>"})
    {
        auto cfg = OpenText(text);
        EXPECT_FALSE(cfg->IsOk()) << text;
        EXPECT_EQ(cfg->GetNumberOfEntries(), 0u);
        EXPECT_FALSE(cfg->HasEntry("x"));
        EXPECT_FALSE(cfg->Write("x", "1"));
        wxString value;
        EXPECT_FALSE(cfg->Read("x", &value));
    }
    bool opened = false, nullGroup = false;
    for (const std::string& line : capture.Log().Texts())
    {
        // Whole lines are compared, so a change of wording in the store has to be repeated here.
        // Or-ing the results makes order and repetition of the messages irrelevant.
        opened |= line == "[XMLCONFIG] > Can't open user configuration file '" + File() + "'.";
        nullGroup |= line == "[XMLCONFIG] > Current group cannot be NULL";
    }
    EXPECT_TRUE(opened);
    EXPECT_TRUE(nullGroup);
}

TEST_F(XmlConfig, RootThatIsAnEntryIsNotAGroup)
{
    tessel_test::ScopedLogCapture capture;
    // The attribute without children makes the root itself an entry. The file is well formed, so
    // the store is valid, yet there is no group to enumerate.
    auto cfg = OpenText("<r attr=\"1\"/>");
    ASSERT_TRUE(cfg->IsOk());
    EXPECT_EQ(cfg->GetNumberOfGroups(), 0u);
    bool logged = false;
    for (const std::string& line : capture.Log().Texts())
        logged |= line == "[XMLCONFIG] > Current group seems not to be group type";
    EXPECT_TRUE(logged);
}

TEST_F(XmlConfig, FailedSaveKeepsChangesForTheNextFlush)
{
    const std::string dir = Env().Root() + "/later";
    auto cfg = Open(dir + "/x.xml");
    // The write succeeds in memory although the folder is missing; only the save fails.
    ASSERT_TRUE(cfg->Write("a", "1"));
    EXPECT_FALSE(cfg->Flush());
    fs::create_directories(dir);
    // No write comes in between, so this saves only if the failed flush left the changes marked as
    // unsaved.
    EXPECT_TRUE(cfg->Flush());
    EXPECT_NE(ReadFile(dir + "/x.xml").find("<a>1</a>"), std::string::npos);
}

TEST_F(XmlConfig, DefaultNamesAndTheWorkingFolder)
{
    const wxString user = wxGetUserId();
    // A name without a dot gets the user's id and ".config" in the local case and ".config" alone
    // in the global one; a name with a dot is taken as a complete file name.
    EXPECT_EQ(wxXmlFileConfig::GetLocalFileName("app"), ".\\app." + user + ".config");
    EXPECT_EQ(wxXmlFileConfig::GetLocalFileName("a.b"), ".\\a.b");
    EXPECT_EQ(wxXmlFileConfig::GetGlobalFileName(""), ".\\.config");
    EXPECT_EQ(wxXmlFileConfig::GetGlobalFileName("a.b"), ".\\a.b");

    // The default global name (the prefix twice, then ".config") lies in the working
    // folder; a file planted there is not read.
    const std::string work = Env().Root() + "/work";
    // The backslashes are ordinary characters of the file name here, not folder separators.
    ASSERT_TRUE(WriteFile(work + "/.\\.\\.config", "<r><planted>1</planted></r>"));
    const wxString oldCwd = wxGetCwd();
    ASSERT_TRUE(wxSetWorkingDirectory(wxString::FromUTF8(work)));
    // The store has to be opened while the working folder is the prepared one, since a relative
    // name would be looked up there.
    auto cfg = Open(Env().Root() + "/not-downloaded.xml");
    EXPECT_TRUE(cfg->IsOk());
    EXPECT_FALSE(cfg->HasEntry("planted"));
    // The working folder belongs to the whole process. No fatal assertion stands between the
    // change and this line, so the tests that follow get the old folder back.
    wxSetWorkingDirectory(oldCwd);
}

TEST_F(XmlConfig, RegisteredWithTheToolkit)
{
    auto cfg = Open(File("none.xml"));
    EXPECT_TRUE(cfg->IsKindOf(wxCLASSINFO(wxConfigBase)));
    EXPECT_EQ(wxString(cfg->GetClassInfo()->GetClassName()), "wxXmlFileConfig");
}

} // namespace
