// The run-state file's classes: typed properties, the property list, one saved state
// and the document, written to and read from real files.
#include "state/PropertyList.h"
#include "state/StatePersister.h"
#include "state/StateSerializer.h"
#include "TestEnvironment.h"
#include "WxTestSupport.h"

#include <gtest/gtest.h>

#include <wx/xml/xml.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <memory>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

bool Contains(const std::vector<std::string>& lines, const std::string& part)
{
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string& line) { return line.find(part) != std::string::npos; });
}

std::vector<std::string> FolderEntries(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(StateProperty, DefaultsAndTypedSetters)
{
    StateProperty unset;
    EXPECT_EQ(unset.GetName(), "null");
    EXPECT_EQ(unset.GetValue(), "null");
    EXPECT_EQ(unset.GetKind(), PROPERTY_KIND_STRING);
    EXPECT_EQ(unset.GetLong(), -1);

    StateProperty named("Key");
    EXPECT_EQ(named.GetName(), "Key");
    EXPECT_EQ(named.GetValue(), "null");

    named.SetLong(42);
    EXPECT_EQ(named.GetTypeName(), "long");
    EXPECT_EQ(named.GetValue(), "42");
    EXPECT_EQ(named.GetLong(), 42);

    named << "text";
    EXPECT_EQ(named.GetTypeName(), "string");
    EXPECT_EQ(named.GetKind(), PROPERTY_KIND_STRING);
    EXPECT_EQ(named.GetValue(), "text");
    EXPECT_EQ(named.GetLong(), -1) << "a string is not a number, whatever it holds";
}

TEST(StateProperty, ReadingTypedValues)
{
    struct Case
    {
        const char* type;
        const char* name;
        const char* value;
        bool ok;
        int kind;
        int asLong;
    } cases[] = {
        {"long", "a", "17", true, PROPERTY_KIND_LONG, 17},
        {"long", "a", "-3", true, PROPERTY_KIND_LONG, -3},
        {"long", "a", "12abc", false, PROPERTY_KIND_LONG, -1},
        {"long", "a", "99999999999", true, PROPERTY_KIND_LONG, -1},
        {"double", "a", "2.5", true, PROPERTY_KIND_DOUBLE, -1},
        {"double", "a", "two", false, PROPERTY_KIND_DOUBLE, -1},
        {"string", "a", "x y", true, PROPERTY_KIND_STRING, -1},
        {"Long", "a", "1", false, PROPERTY_KIND_STRING, -1},
        {"bool", "a", "1", false, PROPERTY_KIND_STRING, -1},
        {"", "a", "1", false, PROPERTY_KIND_STRING, -1},
        {"string", "", "1", false, PROPERTY_KIND_STRING, -1},
        {"string", "a", "", false, PROPERTY_KIND_STRING, -1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.type << " " << c.name << "=" << c.value);
        StateProperty property;
        EXPECT_EQ(property.SetFromTypeName(c.type, c.name, c.value), c.ok);
        EXPECT_EQ(property.GetKind(), c.kind);
        if (c.ok)
        {
            EXPECT_EQ(property.GetTypeName(), wxString(c.type));
            EXPECT_EQ(property.GetValue(), wxString(c.value));
        }
        EXPECT_EQ(property.GetLong(), c.asLong);
    }
}

TEST(PropertyList, AddAndLookUpByExactName)
{
    tessel_test::ScopedLogCapture capture;
    PropertyList list("class", 7);
    StateProperty first("Key");
    first << "one";
    StateProperty second("Key");
    second << "two";
    StateProperty other("key");
    other << "lower";

    EXPECT_TRUE(list.AddProperty(first, false));
    EXPECT_FALSE(list.AddProperty(second, false));
    EXPECT_TRUE(Contains(capture.Log().Texts(), "AddProperty:: property exists already"));
    StateProperty found;
    ASSERT_TRUE(list.GetProperty("Key", found));
    EXPECT_EQ(found.GetValue(), "one");

    EXPECT_TRUE(list.AddProperty(second, true));
    ASSERT_TRUE(list.GetProperty("Key", found));
    EXPECT_EQ(found.GetValue(), "two");

    EXPECT_TRUE(list.AddProperty(other, false));
    EXPECT_EQ(list.GetProperties().size(), 2u);
    ASSERT_TRUE(list.GetProperty("key", found));
    EXPECT_EQ(found.GetValue(), "lower");

    StateProperty untouched("Mine");
    EXPECT_FALSE(list.GetProperty("KEY", untouched));
    EXPECT_EQ(untouched.GetName(), "Mine");
}

class StateFileTest : public tessel_test::TesselTest
{
protected:
    std::string Path() { return Env().DataHome() + "/state/bootstrap.xml"; }

    static wxSharedPtr<PropertyList> MakeList(long uniqId,
                                              std::vector<std::pair<const char*, const char*>> props)
    {
        wxSharedPtr<PropertyList> list(new PropertyList("class", uniqId));
        for (const auto& p : props)
        {
            StateProperty property(p.first);
            property << p.second;
            list->AddProperty(property, true);
        }
        return list;
    }

    // Adds one state the way the engine does and saves the document.
    static bool SaveState(StateSerializer& serializer, const std::string& path, int id, int status,
                          int next, const wxSharedPtr<PropertyList>& list)
    {
        StatePersister persister;
        persister.AddPropertiesList(list);
        persister.SetStateStatusAttributes(id, status);
        const bool added = serializer.AddToXml(persister);
        serializer.AddRootAttribute("LastRunStatus", "4");
        serializer.AddRootAttribute("LastRunState", wxString::Format("%d", id));
        serializer.AddRootAttribute("NextState", wxString::Format("%d", next));
        return serializer.DoSaveXml(path) && added;
    }

    void SetUp() override
    {
        TesselTest::SetUp();
        fs::create_directories(Env().DataHome() + "/state");
    }
};

TEST_F(StateFileTest, WritesTheDocumentExactly)
{
    StateSerializer serializer("bootstrap");
    wxSharedPtr<PropertyList> list = MakeList(123, {{"PackageMd5Hash", "abc"}, {"Url", "a&b<c"}});
    StateProperty flag("IsApplicationInstalled");
    flag.SetLong(0);
    list->AddProperty(flag, true);
    ASSERT_TRUE(SaveState(serializer, Path(), 2, 1, 3, list));

    EXPECT_EQ(tessel_test::ReadFile(Path()),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
              "<bootstrap LastRunStatus=\"4\" LastRunState=\"2\" NextState=\"3\">\n"
              "    <state id=\"2\" status=\"1\">\n"
              "        <object class=\"class\" uniqId=\"123\"/>\n"
              "        <prop name=\"PackageMd5Hash\" type=\"string\">abc</prop>\n"
              "        <prop name=\"Url\" type=\"string\">a&amp;b&lt;c</prop>\n"
              "        <prop name=\"IsApplicationInstalled\" type=\"long\">0</prop>\n"
              "    </state>\n"
              "</bootstrap>\n");
}

// The file keeps the addresses a resumed run needs, credentials included: it is the
// user's alone, also when it replaces a file that others could read.
TEST_F(StateFileTest, FileIsReadableByTheUserAlone)
{
    ASSERT_TRUE(tessel_test::WriteFile(Path(), "old"));
    ASSERT_EQ(chmod(Path().c_str(), 0644), 0);
    const mode_t oldMask = umask(022);
    StateSerializer serializer("bootstrap");
    const bool saved = SaveState(serializer, Path(), 2, 1, 3, MakeList(1, {{"Url", "https://user:secret@host/p"}}));
    umask(oldMask);
    ASSERT_TRUE(saved);
    struct stat info = {};
    ASSERT_EQ(stat(Path().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_NE(tessel_test::ReadFile(Path()).find("https://user:secret@host/p"), std::string::npos)
        << "a resumed run needs the address as it was";
}

TEST_F(StateFileTest, RoundTripKeepsStatesInSaveOrder)
{
    {
        StateSerializer serializer("bootstrap");
        ASSERT_TRUE(SaveState(serializer, Path(), 1, 1, 2, MakeList(1, {{"A", "first"}})));
        ASSERT_TRUE(SaveState(serializer, Path(), 2, 1, 3, MakeList(2, {{"A", "second"}})));
    }
    {
        // A later run loads the file and appends after what it had.
        StateSerializer serializer("other-name");
        ASSERT_TRUE(serializer.DoLoadXml(Path()));
        EXPECT_EQ(serializer.GetRootName(), "bootstrap");
        EXPECT_EQ(serializer.GetRootAttribute("NextState"), "3");
        ASSERT_TRUE(SaveState(serializer, Path(), 3, 1, 4, MakeList(3, {{"A", "third"}})));
    }

    StateSerializer reader("bootstrap");
    ASSERT_TRUE(reader.DoLoadXml(Path()));
    EXPECT_EQ(reader.GetRootAttribute("LastRunState"), "3");
    wxXmlDocument doc(Path());
    std::vector<std::string> ids;
    for (wxXmlNode* n = doc.GetRoot()->GetChildren(); n; n = n->GetNext())
        if (n->GetName() == "state")
            ids.push_back(n->GetAttribute("id").ToStdString());
    EXPECT_EQ(ids, (std::vector<std::string>{"1", "2", "3"}));

    for (int id : {1, 2, 3})
    {
        std::unique_ptr<StatePersister> persister(reader.GetStatePersister(id));
        ASSERT_TRUE(persister) << id;
        wxSharedPtr<PropertyList> list = persister->DetachPropertyList();
        ASSERT_TRUE(list);
        EXPECT_EQ(list->GetClassName(), "class");
        EXPECT_EQ(list->GetUniqId(), id);
        StateProperty a;
        ASSERT_TRUE(list->GetProperty("A", a));
        const char* const expected[] = {"first", "second", "third"};
        EXPECT_EQ(a.GetValue(), expected[id - 1]);
        EXPECT_FALSE(persister->DetachPropertyList()) << "the list is handed over once";
    }
    EXPECT_EQ(reader.GetStatePersister(4), nullptr);
}

TEST_F(StateFileTest, ReadingSkipsUnusablePropertiesAndKeepsTheFirstOfAName)
{
    tessel_test::ScopedLogCapture capture;
    ASSERT_TRUE(tessel_test::WriteFile(
        Path(), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                "<bootstrap LastRunStatus=\"4\" LastRunState=\"2\" NextState=\"3\">\n"
                "<state id=\"2\" status=\"1\"><object class=\"c\" uniqId=\"5\"/>"
                "<prop name=\"D\" type=\"double\">2.5</prop>"
                "<prop name=\"U\" type=\"float\">1</prop>"
                "<prop name=\"\" type=\"string\">x</prop>"
                "<prop name=\"E\" type=\"string\"></prop>"
                "<prop name=\"L\" type=\"long\">twelve</prop>"
                "<prop name=\"S\" type=\"string\">  spaced  </prop>"
                "<prop name=\"S\" type=\"string\">again</prop>"
                "</state>\n"
                "<state id=\"2\" status=\"1\"><object class=\"c\" uniqId=\"6\"/>"
                "<prop name=\"S\" type=\"string\">second state</prop></state>\n"
                "<state id=\"3\" status=\"1\"><prop name=\"S\" type=\"string\">x</prop></state>\n"
                "<state id=\"4\" status=\"1\"><object uniqId=\"6\"/></state>\n"
                "</bootstrap>\n"));
    StateSerializer reader("bootstrap");
    ASSERT_TRUE(reader.DoLoadXml(Path()));

    std::unique_ptr<StatePersister> persister(reader.GetStatePersister(2));
    ASSERT_TRUE(persister);
    wxSharedPtr<PropertyList> list = persister->DetachPropertyList();
    EXPECT_EQ(list->GetUniqId(), 5) << "the first state of the id is taken";
    ASSERT_EQ(list->GetProperties().size(), 2u);
    EXPECT_EQ(list->GetProperties()[0].GetName(), "D");
    EXPECT_EQ(list->GetProperties()[0].GetKind(), PROPERTY_KIND_DOUBLE);
    EXPECT_EQ(list->GetProperties()[1].GetValue(), "  spaced  ");
    EXPECT_TRUE(Contains(capture.Log().Texts(), "AddProperty:: property exists already"));

    EXPECT_EQ(reader.GetStatePersister(3), nullptr) << "no object element";
    EXPECT_EQ(reader.GetStatePersister(4), nullptr) << "object without class";
    EXPECT_TRUE(Contains(capture.Log().Texts(), "Cant find 'class' attribute in object node"));
    EXPECT_TRUE(Contains(capture.Log().Texts(), "ExtractNode:: InitListFromXml returned error"));
}

TEST_F(StateFileTest, EmptyListWritesNothing)
{
    tessel_test::ScopedLogCapture capture;
    StateSerializer serializer("bootstrap");
    EXPECT_FALSE(SaveState(serializer, Path(), 1, 1, 2, MakeList(1, {})));
    EXPECT_FALSE(fs::exists(Path()));
    const auto texts = capture.Log().Texts();
    EXPECT_TRUE(Contains(texts, "AddPropertiesList:: list is empty ... skipping creating new node"));
    EXPECT_TRUE(Contains(texts, "xml node not initialized yet"));
    EXPECT_TRUE(Contains(texts, "SetStateStatusAttributes:: cant add state 'id' attribute"));
    EXPECT_TRUE(Contains(texts, "DetachNode returned empty state node"));
}

TEST_F(StateFileTest, SaveWritesOnlyNewStatesAndDestructorSavesPendingOnes)
{
    {
        StateSerializer serializer("bootstrap");
        ASSERT_TRUE(SaveState(serializer, Path(), 1, 1, 2, MakeList(1, {{"A", "x"}})));
        fs::remove(Path());
        EXPECT_TRUE(serializer.DoSaveXml(Path())) << "nothing new: nothing to write";
        EXPECT_FALSE(fs::exists(Path()));

        StatePersister persister;
        persister.AddPropertiesList(MakeList(2, {{"A", "y"}}));
        persister.SetStateStatusAttributes(2, 1);
        ASSERT_TRUE(serializer.AddToXml(persister));
    }
    EXPECT_TRUE(fs::exists(Path())) << "an unsaved state is written when the document goes";
}

TEST_F(StateFileTest, StateAttributesAreAddedOnce)
{
    StatePersister persister;
    EXPECT_FALSE(persister.AddStateAttribute("id", "1")) << "no element yet";
    persister.AddPropertiesList(MakeList(1, {{"A", "x"}}));
    EXPECT_TRUE(persister.SetStateStatusAttributes(1, 2));
    EXPECT_FALSE(persister.SetStateStatusAttributes(1, 2));
    EXPECT_FALSE(persister.AddStateAttribute("", "1"));
    std::unique_ptr<wxXmlNode> node(persister.DetachNode());
    ASSERT_TRUE(node);
    EXPECT_EQ(node->GetAttribute("status"), "2");
    EXPECT_EQ(persister.DetachNode(), nullptr);
}

TEST_F(StateFileTest, LoadFailures)
{
    StateSerializer serializer("bootstrap");
    EXPECT_FALSE(serializer.DoLoadXml(Path())) << "missing file";
    {
        wxLogNull quiet;
        ASSERT_TRUE(tessel_test::WriteFile(Path(), "<bootstrap><state id=\"1\">"));
        EXPECT_FALSE(serializer.DoLoadXml(Path())) << "truncated file";
        ASSERT_TRUE(tessel_test::WriteFile(Path(), ""));
        EXPECT_FALSE(serializer.DoLoadXml(Path())) << "empty file";
    }
}

// A file in another declared encoding is read as such and saved as UTF-8, so a text
// that encoding cannot hold is written whole; a text no encoding can write fails the
// save and leaves the file as it was.
TEST_F(StateFileTest, OtherEncodingsAreReadAndSavedAsUtf8)
{
    ASSERT_TRUE(tessel_test::WriteFile(
        Path(), "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n"
                "<bootstrap LastRunStatus=\"4\" LastRunState=\"1\" NextState=\"2\">\n"
                "<state id=\"1\" status=\"1\"><object class=\"class\" uniqId=\"1\"/>"
                "<prop name=\"A\" type=\"string\">caf\xe9</prop></state>\n</bootstrap>\n"));
    {
        StateSerializer serializer("bootstrap");
        ASSERT_TRUE(serializer.DoLoadXml(Path()));
        wxSharedPtr<PropertyList> list(new PropertyList("class", 2));
        StateProperty euro("A");
        euro << wxString::FromUTF8("\xe2\x82\xac 5");
        list->AddProperty(euro, true);
        ASSERT_TRUE(SaveState(serializer, Path(), 2, 1, 3, list));
    }
    const std::string saved = tessel_test::ReadFile(Path());
    EXPECT_EQ(saved.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n", 0), 0u) << saved;
    EXPECT_NE(saved.find("caf\xc3\xa9"), std::string::npos) << saved;
    EXPECT_NE(saved.find("</bootstrap>"), std::string::npos) << saved;

    StateSerializer reader("bootstrap");
    ASSERT_TRUE(reader.DoLoadXml(Path()));
    const char* const expected[] = {"caf\xc3\xa9", "\xe2\x82\xac 5"};
    for (int id : {1, 2})
    {
        std::unique_ptr<StatePersister> persister(reader.GetStatePersister(id));
        ASSERT_TRUE(persister) << id;
        StateProperty a;
        ASSERT_TRUE(persister->DetachPropertyList()->GetProperty("A", a));
        EXPECT_EQ(a.GetValue(), wxString::FromUTF8(expected[id - 1])) << id;
    }

    wxString unwritable = "x";
    unwritable += wxUniChar(0xD800); // a lone surrogate has no UTF-8 form
    wxSharedPtr<PropertyList> list(new PropertyList("class", 3));
    StateProperty bad("A");
    bad << unwritable;
    list->AddProperty(bad, true);
    EXPECT_FALSE(SaveState(reader, Path(), 3, 1, 4, list));
    EXPECT_EQ(tessel_test::ReadFile(Path()), saved);
}

// A failed write (full disk, no room in the folder) keeps the last good file as it
// was and leaves no temporary file behind.
TEST_F(StateFileTest, FailedWriteLeavesTheOldFileIntact)
{
    StateSerializer serializer("bootstrap");
    ASSERT_TRUE(SaveState(serializer, Path(), 1, 1, 2, MakeList(1, {{"A", "x"}})));
    const std::string good = tessel_test::ReadFile(Path());
    const std::string folder = Env().DataHome() + "/state";

    // Full disk: the file-size limit makes every write past it fail as ENOSPC would.
    {
        std::string big(64 * 1024, 'z');
        struct rlimit old;
        ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
        void (*previous)(int) = std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit small = old;
        small.rlim_cur = 4096;
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
        const bool saved = SaveState(serializer, Path(), 2, 1, 3, MakeList(2, {{"A", big.c_str()}}));
        setrlimit(RLIMIT_FSIZE, &old);
        std::signal(SIGXFSZ, previous);
        EXPECT_FALSE(saved);
    }
    EXPECT_EQ(tessel_test::ReadFile(Path()), good);
    EXPECT_EQ(FolderEntries(folder), std::vector<std::string>{"bootstrap.xml"});

    if (geteuid() == 0)
        return; // permissions do not stop the superuser

    // A folder that cannot take a new file.
    fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
    EXPECT_FALSE(SaveState(serializer, Path(), 3, 1, 4, MakeList(3, {{"A", "y"}})));
    fs::permissions(folder, fs::perms::owner_all);
    EXPECT_EQ(tessel_test::ReadFile(Path()), good);
    EXPECT_EQ(FolderEntries(folder), std::vector<std::string>{"bootstrap.xml"});
}

} // namespace
