// The preferences store over per-domain property-list files, and the bundle
// look-ups it relies on.
#include "config/BootstrapConfig.h"
#include "config/BundleInfo.h"
#include "TestEnvironment.h"
#include "platform/MainBundle.h"

#include <gtest/gtest.h>

#include <wx/filefn.h>

#include <cstdlib>
#include <filesystem>
#include <sys/stat.h>

namespace fs = std::filesystem;
using tessel_test::ReadFile;
using tessel_test::WriteFile;

namespace {

// Identifier written into the test bundle's Info.plist. Calls that pass an empty domain end up in
// the file named after it.
const char* const kId = "com.example.TesselTest";

// Serves for Info.plist and for domain files alike. The entries are inserted as raw XML, so a
// caller must escape special characters itself and end the last entry with a newline.
std::string InfoPlist(const std::string& entries)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n" + entries +
           "</dict>\n</plist>\n";
}

// Pins a bundle that has an identifier and an executable, so that an empty domain resolves to kId.
// Values are stored as one file per domain in the environment's configuration home, which lets
// tests write or inspect those files directly.
class Preferences : public tessel_test::TesselTest
{
protected:
    void SetUp() override
    {
        TesselTest::SetUp();
        m_bundle = Env().Root() + "/Test.app";
        MakeBundle(m_bundle, "<key>CFBundleIdentifier</key><string>" + std::string(kId) +
                                 "</string>\n<key>CFBundleExecutable</key><string>app</string>\n",
                   "app");
        ASSERT_TRUE(platform::PinMainBundleRoot(m_bundle));
    }

    // A failed ASSERT in here leaves only this helper; the calling test goes on.
    static void MakeBundle(const std::string& root, const std::string& entries, const char* exe)
    {
        ASSERT_TRUE(WriteFile(root + "/Contents/Info.plist", InfoPlist(entries)));
        fs::create_directories(root + "/Contents/MacOS");
        // With a null exe the MacOS folder stays empty, so a test can have Info.plist name an
        // executable that does not exist.
        if (exe)
        {
            ASSERT_TRUE(WriteFile(root + "/Contents/MacOS/" + exe, "#!/bin/true\n"));
        }
    }

    // Builds the expected location without asking the store, so a wrong path in the store shows up
    // as a missing or unchanged file.
    std::string DomainFile(const std::string& domain)
    {
        return Env().ConfigHome() + "/" + domain + ".plist";
    }

    std::string m_bundle;
};

TEST_F(Preferences, StringRoundTrip)
{
    // Holds a non-ASCII letter and the characters <, >, & and the quote mark, so it survives only
    // if both UTF-8 encoding and XML escaping work in each direction.
    const wxString path = wxString::FromUTF8("/home/ann/Apps/Tëssel <&> \"x\"");
    EXPECT_TRUE(BootstrapConfig::SetRegistryKeyValue("InstallPath", "", path));
    wxString read;
    EXPECT_TRUE(BootstrapConfig::GetRegistryKeyValue("InstallPath", "", read));
    EXPECT_EQ(read, path);

    struct stat st;
    ASSERT_EQ(stat(DomainFile(kId).c_str(), &st), 0);
    // The mask drops the file type bits and leaves the permissions: read and write for the owner,
    // nothing for others.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_NE(ReadFile(DomainFile(kId)).find("<key>InstallPath</key>"), std::string::npos);

    // After an empty string is written, reading the key reports failure, the same as for a missing
    // key. The output string, which still held the path, is cleared by the failed read.
    EXPECT_TRUE(BootstrapConfig::SetRegistryKeyValue("InstallPath", "", wxString("")));
    EXPECT_FALSE(BootstrapConfig::GetRegistryKeyValue("InstallPath", "", read));
    EXPECT_EQ(read, "");
}

TEST_F(Preferences, NumberRoundTrip)
{
    // Zero must count as a stored value, not as absent. The last number is close to the largest
    // 64-bit value, 9223372036854775807, so passing through a narrower type or a double-based text
    // form could lose it.
    for (long value : {1L, 0L, -42L, 9000000000000000000L})
    {
        EXPECT_TRUE(BootstrapConfig::SetRegistryKeyValue("Installed", "com.example.other", value));
        // A starting value that is not in the list reveals a read that returns true without
        // setting its output.
        long read = 12345;
        EXPECT_TRUE(BootstrapConfig::GetRegistryKeyValue("Installed", "com.example.other", read));
        EXPECT_EQ(read, value);
        EXPECT_EQ(BootstrapConfig::ReadRegistryValue("Installed", "com.example.other", 0),
                  wxString::Format("%ld", value));
    }
}

// Kind 0 reads whole numbers and kind 1 reads strings, with no conversion between them: the string
// "12" is not a number for kind 0, and the number 7 is not text for kind 1. An unknown kind such
// as 7 reads as empty.
TEST_F(Preferences, WrongKindReadsEmpty)
{
    ASSERT_TRUE(BootstrapConfig::SetRegistryKeyValue("s", "", wxString("12")));
    ASSERT_TRUE(BootstrapConfig::SetRegistryKeyValue("n", "", 7L));
    EXPECT_EQ(BootstrapConfig::ReadRegistryValue("s", "", 0), "");
    EXPECT_EQ(BootstrapConfig::ReadRegistryValue("n", "", 1), "");
    EXPECT_EQ(BootstrapConfig::ReadRegistryValue("n", "", 7), "");
    long number = 99;
    wxString text = "old";
    EXPECT_FALSE(BootstrapConfig::GetRegistryKeyValue("s", "", number));
    // A failed number read leaves the caller's variable alone, whereas a failed string read clears
    // it, as StringRoundTrip shows.
    EXPECT_EQ(number, 99);
    EXPECT_FALSE(BootstrapConfig::GetRegistryKeyValue("n", "", text));
    EXPECT_FALSE(BootstrapConfig::GetRegistryKeyValue("missing", "", text));
}

TEST_F(Preferences, StoredKindsFromFile)
{
    // Written by hand because the setters used in these tests take only strings and whole numbers,
    // while a file may also hold reals, booleans and arrays.
    ASSERT_TRUE(WriteFile(DomainFile("com.example.kinds"),
                          InfoPlist("<key>one</key><integer>1</integer>\n"
                                    "<key>half</key><real>2.5</real>\n"
                                    "<key>whole</key><real>3.0</real>\n"
                                    "<key>flag</key><true/>\n"
                                    "<key>list</key><array><string>x</string></array>\n"
                                    "<key>name</key><string>one</string>\n"
                                    "<key>mixed</key><string>a<dict/>b</string>\n")));
    // A real reads as a number only when it is whole: 3.0 gives "3", but 2.5 gives "" and is not
    // rounded. The text "one" is both a key and the value of "name", so a search that confuses the
    // two fails here. A string with an element inside it gives "", not the joined text "ab".
    const struct
    {
        const char* key;
        int kind;
        const char* text;
    } cases[] = {{"one", 0, "1"},   {"half", 0, ""},  {"whole", 0, "3"}, {"flag", 0, ""},
                 {"flag", 1, ""},   {"list", 1, ""},  {"name", 1, "one"}, {"one", 1, ""},
                 {"missing", 0, ""}, {"mixed", 1, ""}};
    for (const auto& c : cases)
        EXPECT_EQ(BootstrapConfig::ReadRegistryValue(c.key, "com.example.kinds", c.kind), c.text)
            << c.key << " kind " << c.kind;
}

// A file in another declared encoding reads as that encoding and is rewritten whole as
// UTF-8, so a later write cannot cut it short; a text with no UTF-8 form fails the write
// and leaves the file as it was.
TEST_F(Preferences, OtherEncodingsAreReadAndWrittenAsUtf8)
{
    // In ISO-8859-1 the single byte e9 is é, two bytes in UTF-8; in windows-1252 the byte 80 is
    // the euro sign, three bytes in UTF-8. The converted text is thus longer than what was stored.
    // The UTF-8 row needs no conversion and should come through unchanged.
    const struct
    {
        const char* encoding;
        const char* stored; // in that encoding
        const char* utf8;
    } cases[] = {{"ISO-8859-1", "caf\xe9", "caf\xc3\xa9"},
                 {"windows-1252", "5 \x80", "5 \xe2\x82\xac"},
                 {"UTF-8", "\xce\xa9", "\xce\xa9"}};
    for (const auto& c : cases)
    {
        const std::string file = DomainFile("com.example.enc");
        ASSERT_TRUE(WriteFile(file, std::string("<?xml version=\"1.0\" encoding=\"") + c.encoding +
                                        "\"?>\n<plist version=\"1.0\">\n<dict>\n<key>name</key><string>" +
                                        c.stored + "</string>\n</dict>\n</plist>\n"));
        EXPECT_EQ(BootstrapConfig::ReadRegistryValue("name", "com.example.enc", 1),
                  wxString::FromUTF8(c.utf8)) << c.encoding;
        // Euro sign, capital omega and é. The omega exists in neither of the two single-byte
        // encodings, so this value can be stored only if the whole file changes to UTF-8.
        const wxString other = wxString::FromUTF8("\xe2\x82\xac \xce\xa9 \xc3\xa9");
        EXPECT_TRUE(BootstrapConfig::SetRegistryKeyValue("other", "com.example.enc", other));
        const std::string text = ReadFile(file);
        // rfind with position 0 checks that the file begins with this text. The declaration has to
        // change together with the bytes, or the next read would decode UTF-8 with the old
        // encoding.
        EXPECT_EQ(text.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>", 0), 0u) << text;
        // The value that was already in the file must be converted as well, not only the new one.
        EXPECT_NE(text.find(std::string("<string>") + c.utf8 + "</string>"), std::string::npos)
            << text;
        EXPECT_NE(text.find("</plist>"), std::string::npos) << text;
        EXPECT_EQ(BootstrapConfig::ReadRegistryValue("name", "com.example.enc", 1),
                  wxString::FromUTF8(c.utf8)) << c.encoding;
        EXPECT_EQ(BootstrapConfig::ReadRegistryValue("other", "com.example.enc", 1), other);

        wxString unwritable = "x";
        // A surrogate code point on its own has no valid UTF-8 form, so the text cannot be
        // encoded.
        unwritable += wxUniChar(0xD800); // a lone surrogate
        EXPECT_FALSE(BootstrapConfig::SetRegistryKeyValue("bad", "com.example.enc", unwritable));
        // Compares the bytes with those read after the last successful write, so even a partial
        // rewrite would be noticed.
        EXPECT_EQ(ReadFile(file), text);
    }
}

// A key with no value before the next key is absent; it hides no later key, and a
// write of it or of any other key leaves each key in the file once.
TEST_F(Preferences, KeyWithoutValueIsAbsent)
{
    const std::string file = DomainFile("com.example.lonely");
    // Covers both places where a value can be missing: "lonely" is followed by another key, "last"
    // by the end of the dictionary.
    ASSERT_TRUE(WriteFile(file, InfoPlist("<key>lonely</key>\n<key>after</key><string>v</string>\n"
                                          "<key>n</key><integer>4</integer>\n<key>last</key>\n")));
    // Must not pick up "v", which belongs to the next key.
    EXPECT_EQ(BootstrapConfig::ReadRegistryValue("lonely", "com.example.lonely", 1), "");
    EXPECT_EQ(BootstrapConfig::ReadRegistryValue("after", "com.example.lonely", 1), "v");
    EXPECT_EQ(BootstrapConfig::ReadRegistryValue("n", "com.example.lonely", 0), "4");
    EXPECT_EQ(BootstrapConfig::ReadRegistryValue("last", "com.example.lonely", 1), "");

    // The first round gives "lonely" and "last" a value, the second has to replace it. A write
    // that failed to recognise the existing key would add a second copy, which the count below
    // catches.
    for (int round = 0; round < 2; ++round)
    {
        for (const char* key : {"after", "lonely", "last"})
            EXPECT_TRUE(BootstrapConfig::SetRegistryKeyValue(key, "com.example.lonely",
                                                             wxString("w") + key));
    }
    const std::string text = ReadFile(file);
    for (const char* key : {"after", "lonely", "last", "n"})
    {
        const std::string tag = std::string("<key>") + key + "</key>";
        const size_t first = text.find(tag);
        EXPECT_NE(first, std::string::npos) << key;
        // Searching again from one character after the first match finds nothing when the key
        // occurs once.
        EXPECT_EQ(text.find(tag, first + 1), std::string::npos) << key << " twice in\n" << text;
        // "n" was not written in the rounds and holds a number, so it is checked separately below.
        if (std::string(key) != "n")
        {
            EXPECT_EQ(BootstrapConfig::ReadRegistryValue(key, "com.example.lonely", 1),
                      wxString("w") + key);
        }
    }
    EXPECT_EQ(BootstrapConfig::ReadRegistryValue("n", "com.example.lonely", 0), "4");
}

TEST_F(Preferences, BadNumberWritesNothing)
{
    ASSERT_TRUE(BootstrapConfig::SetRegistryKeyValue("Installed", "", 1L));
    // The text must be a number as a whole: "12abc" is refused and not read as 12, and the earlier
    // 1 stays.
    EXPECT_FALSE(BootstrapConfig::WriteRegistryValue("Installed", "", "12abc", 0));
    EXPECT_EQ(BootstrapConfig::ReadRegistryValue("Installed", "", 0), "1");
    // An unknown kind only "synchronises", which here means nothing to do.
    EXPECT_TRUE(BootstrapConfig::WriteRegistryValue("Other", "", "x", 5));
    // The call returned true although nothing was stored, so with an unknown kind success does not
    // mean that a value was written.
    EXPECT_EQ(ReadFile(DomainFile(kId)).find("Other"), std::string::npos);
}

TEST_F(Preferences, WritesKeepOtherEntries)
{
    const std::string file = DomainFile("com.example.keep");
    // A date is a kind that reads as neither number nor string here, yet rewriting the file must
    // carry it over unchanged.
    ASSERT_TRUE(WriteFile(file, InfoPlist("<key>when</key><date>2026-01-01T00:00:00Z</date>\n"
                                          "<key>a</key><string>b</string>\n")));
    // The text "b" is already present as the value of "a". The write has to add a new key and must
    // not mistake that value for it; the next line then replaces "a" while "a" is also a value.
    ASSERT_TRUE(BootstrapConfig::SetRegistryKeyValue("b", "com.example.keep", wxString("a")));
    ASSERT_TRUE(BootstrapConfig::SetRegistryKeyValue("a", "com.example.keep", wxString("new")));
    const std::string text = ReadFile(file);
    EXPECT_NE(text.find("<date>2026-01-01T00:00:00Z</date>"), std::string::npos);
    EXPECT_EQ(BootstrapConfig::ReadRegistryValue("a", "com.example.keep", 1), "new");
    EXPECT_EQ(BootstrapConfig::ReadRegistryValue("b", "com.example.keep", 1), "a");
}

TEST_F(Preferences, DeleteKeyAndRemoveSuite)
{
    ASSERT_TRUE(BootstrapConfig::SetRegistryKeyValue("InstallPath", "", wxString("/x")));
    ASSERT_TRUE(BootstrapConfig::SetRegistryKeyValue("Installed", "", 1L));
    // Removes this one entry; InstallPath in the same file keeps its value.
    EXPECT_TRUE(BootstrapConfig::DeleteRegistryKey("Installed", ""));
    EXPECT_EQ(BootstrapConfig::ReadRegistryValue("Installed", "", 0), "");
    EXPECT_EQ(BootstrapConfig::ReadRegistryValue("InstallPath", "", 1), "/x");
    // Deleting a key that is already gone counts as success, so callers need not check for it
    // first.
    EXPECT_TRUE(BootstrapConfig::DeleteRegistryKey("Installed", ""));

    // Deleting from a domain that has no file creates none.
    EXPECT_TRUE(BootstrapConfig::DeleteRegistryKey("k", "com.example.none"));
    EXPECT_FALSE(fs::exists(DomainFile("com.example.none")));

    // Removing the domain's suite deletes no value: an earlier run's values stay.
    const std::string before = ReadFile(DomainFile(kId));
    BootstrapConfig::RemoveRegistry("");
    EXPECT_EQ(ReadFile(DomainFile(kId)), before);
    EXPECT_EQ(BootstrapConfig::ReadRegistryValue("InstallPath", "", 1), "/x");
    BootstrapConfig::RemoveRegistry("com.example.none");
    EXPECT_FALSE(fs::exists(DomainFile("com.example.none")));
}

TEST_F(Preferences, RegistryPaths)
{
    // An empty domain stands for the identifier of the pinned main bundle.
    EXPECT_EQ(BootstrapConfig::GetRegistryPath(""),
              wxString::FromUTF8(Env().ConfigHome()) + "/" + kId + ".plist");
    EXPECT_EQ(BootstrapConfig::GetRegistryPath("com.example.other"),
              wxString::FromUTF8(Env().ConfigHome()) + "/com.example.other.plist");
    // Without XDG_CONFIG_HOME the folder is ~/.config.
    Env().Unset("XDG_CONFIG_HOME");
    // The new folder is used at once, so the variable is looked up for each path and not
    // remembered from the calls above.
    EXPECT_EQ(BootstrapConfig::GetRegistryPath("d"),
              wxString::FromUTF8(Env().Home()) + "/.config/d.plist");
}

TEST_F(Preferences, DomainsThatAreNotPlainNamesAreRefused)
{
    // The domain becomes a file name, so a slash or a dot name could lead to a place outside the
    // configuration folder. Such names give an empty path and the write fails.
    for (const char* domain : {"../evil", "a/b", ".", ".."})
    {
        EXPECT_EQ(BootstrapConfig::GetRegistryPath(domain), "") << domain;
        EXPECT_FALSE(BootstrapConfig::SetRegistryKeyValue("k", domain, wxString("v"))) << domain;
    }
    EXPECT_FALSE(fs::exists(Env().Root() + "/evil.plist"));
}

TEST_F(Preferences, MissingBundleIdentifierIsACleanFailure)
{
    const std::string other = Env().Root() + "/NoId.app";
    // Without an identifier an empty domain has nothing to resolve to, so the path is empty and
    // reads, writes and deletes all fail.
    MakeBundle(other, "<key>CFBundleExecutable</key><string>app</string>\n", "app");
    ASSERT_TRUE(platform::PinMainBundleRoot(other));
    EXPECT_EQ(GetMainBundleIdentifier(), "");
    EXPECT_EQ(BootstrapConfig::GetRegistryPath(""), "");
    EXPECT_FALSE(BootstrapConfig::SetRegistryKeyValue("k", "", wxString("v")));
    EXPECT_FALSE(BootstrapConfig::SetRegistryKeyValue("k", "", 1L));
    EXPECT_FALSE(BootstrapConfig::DeleteRegistryKey("k", ""));
    EXPECT_EQ(BootstrapConfig::ReadRegistryValue("k", "", 1), "");
    // This is the name that joining an empty domain with the extension would have produced.
    EXPECT_FALSE(fs::exists(Env().ConfigHome() + "/.plist"));
}

TEST_F(Preferences, FailedWritesReturnFalseAndKeepTheFile)
{
    // A damaged file is not overwritten: the other values in it would be lost.
    const std::string file = DomainFile("com.example.damaged");
    // The text breaks off before the dictionary is closed, so the file cannot be parsed. Deleting
    // is refused as well, since it too would have to rewrite the file.
    ASSERT_TRUE(WriteFile(file, "<plist><dict><key>a</key>"));
    EXPECT_FALSE(BootstrapConfig::SetRegistryKeyValue("k", "com.example.damaged", wxString("v")));
    EXPECT_FALSE(BootstrapConfig::DeleteRegistryKey("a", "com.example.damaged"));
    EXPECT_EQ(ReadFile(file), "<plist><dict><key>a</key>");

    // The configuration folder cannot be made (a file stands in its place).
    const std::string blocked = Env().Root() + "/blocked";
    ASSERT_TRUE(WriteFile(blocked, "x"));
    // A folder cannot be created below a regular file, so making the configuration folder fails
    // whatever rights the user has.
    Env().Set("XDG_CONFIG_HOME", blocked + "/sub");
    EXPECT_FALSE(BootstrapConfig::SetRegistryKeyValue("k", "", wxString("v")));
    EXPECT_FALSE(BootstrapConfig::SetRegistryKeyValue("k", "", 3L));
}

TEST_F(Preferences, BundleExecutablePath)
{
    // The path is the return value and the bare executable name comes back through the second
    // argument. Both are separate C strings that the caller must release with free().
    char* name = nullptr;
    char* path = GetBundleExecutablePath(m_bundle.c_str(), &name);
    ASSERT_NE(path, nullptr);
    EXPECT_EQ(std::string(path), m_bundle + "/Contents/MacOS/app");
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(std::string(name), "app");
    free(path);
    free(name);

    // Relative bundle paths come back absolute.
    const wxString oldCwd = wxGetCwd();
    ASSERT_TRUE(wxSetWorkingDirectory(wxString::FromUTF8(Env().Root())));
    // The name argument may be left out when only the path is wanted.
    path = GetBundleExecutablePath("Test.app");
    ASSERT_NE(path, nullptr);
    EXPECT_EQ(std::string(path), m_bundle + "/Contents/MacOS/app");
    free(path);
    wxSetWorkingDirectory(oldCwd);
}

TEST_F(Preferences, NotABundleGivesNull)
{
    const std::string plain = Env().Root() + "/plain";
    fs::create_directories(plain);
    // Its Info.plist is fine, but the executable it names is not in the MacOS folder.
    const std::string noExe = Env().Root() + "/NoExe.app";
    MakeBundle(noExe, "<key>CFBundleExecutable</key><string>gone</string>\n", nullptr);
    const std::string escape = Env().Root() + "/Escape.app";
    // Seen from the MacOS folder, "../Info.plist" is a file that does exist. The refusal therefore
    // cannot come from a missing file, only from the name leading out of that folder.
    MakeBundle(escape, "<key>CFBundleExecutable</key><string>../Info.plist</string>\n", nullptr);

    for (const std::string& dir : {plain, noExe, escape})
    {
        // A marker that is neither null nor ever dereferenced. Finding it unchanged shows that a
        // failed call does not touch the output, so a caller should set its pointer to null first
        // if it means to free it afterwards.
        char* name = reinterpret_cast<char*>(0x1);
        EXPECT_EQ(GetBundleExecutablePath(dir.c_str(), &name), nullptr) << dir;
        EXPECT_EQ(name, reinterpret_cast<char*>(0x1)) << dir;
    }
    EXPECT_EQ(GetBundleExecutablePath(nullptr), nullptr);
}

TEST_F(Preferences, MainBundleIdentity)
{
    // Identifier and path both follow the pinned root, not the place the test program runs from.
    EXPECT_EQ(GetMainBundleIdentifier(), kId);
    EXPECT_EQ(GetMainBundlePath(), wxString::FromUTF8(m_bundle));
    // Takes the bundle path as an argument, so it reads a key of the bundle it is given and does
    // not rely on the pinned one.
    EXPECT_EQ(GetBundleInfoString(wxString::FromUTF8(m_bundle), "CFBundleExecutable"), "app");
}

} // namespace
