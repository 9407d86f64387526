// Typed reads of the configuration: paths, lists, booleans, colours, fonts, asset
// paths and the names kept in the configuration object.
#include "config/ApplicationConfig.h"
#include "config/ConfigFontWords.h"
#include "ConfigTestSupport.h"
#include "platform/MainBundle.h"

#include <gtest/gtest.h>

#include <wx/filename.h>

#include <filesystem>
#include <sys/stat.h>

namespace {

// The joined path has one leading slash and one slash between group and key, whichever of them the
// caller supplied: "assets/" with "x" gives "/assets/x", and both "" and "/" give "/x". Brackets
// in a key pass through untouched, which list entries such as k[0] rely on.
TEST(MakeConfigPath, JoinsGroupAndKey)
{
    const struct
    {
        const char* group;
        const char* key;
        const char* path;
    } cases[] = {{"/assets", "x", "/assets/x"}, {"assets/", "x", "/assets/x"},
                 {"", "x", "/x"},              {"vendor", "x", "/vendor/x"},
                 {"/vendor/", "x", "/vendor/x"}, {"/a/b/", "k[0]", "/a/b/k[0]"},
                 {"/", "x", "/x"}};
    for (const auto& c : cases)
        EXPECT_EQ(MakeConfigPath(c.group, c.key), c.path) << c.group << " + " << c.key;
}

TEST_F(ConfigTest, ValuesAndDefaults)
{
    ASSERT_TRUE(LoadIni("[g]\nset=v\nempty=\n"));
    EXPECT_EQ(ApplicationConfig::GetValue("/g/", "set", "d"), "v");
    // An empty value counts as present, so it comes back as "" and the default is used for an
    // absent key.
    EXPECT_EQ(ApplicationConfig::GetValue("/g/", "empty", "d"), "");
    EXPECT_EQ(ApplicationConfig::GetValue("/g/", "missing", "d"), "d");
    // GetValue matches group and key with their case, so "/G/" and "SET" miss the entry and yield
    // the default.
    EXPECT_EQ(ApplicationConfig::GetValue("/G/", "set", "d"), "d");
    EXPECT_EQ(ApplicationConfig::GetValue("/g/", "SET", "d"), "d");
    // ASSERT rather than EXPECT, because the next check dereferences the pointer.
    ASSERT_NE(ApplicationConfig::FindValue("/g/", "set"), nullptr);
    EXPECT_EQ(*ApplicationConfig::FindValue("/g/", "set"), "v");
}

TEST_F(ConfigTest, ValuesAreTakenVerbatim)
{
    // After the C++ escapes the file holds real quote marks and a backslash followed by the letter
    // t. Neither is interpreted on loading: the quotes stay part of the value and no tab appears.
    ASSERT_TRUE(LoadIni("[g]\nq=\"quoted\"\nb=a\\tb\n"));
    EXPECT_EQ(ApplicationConfig::GetValue("/g/", "q"), "\"quoted\"");
    EXPECT_EQ(ApplicationConfig::GetValue("/g/", "b"), "a\\tb");
}

TEST_F(ConfigTest, ListsStopAtTheFirstGap)
{
    // The list is made of key[0], key[1] and so on up to the first missing index. Index 2 is
    // missing here, so d at index 3 is left out and the size is 2; the plain "key" entry is no
    // part of the list.
    ASSERT_TRUE(LoadIni("[l]\nkey=plain\nkey[0]=a\nkey[1]=b\nkey[3]=d\n"
                        "other[1]=x\n"));
    const wxArrayString list = ApplicationConfig::GetArray("/l/", "key");
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0], "a");
    EXPECT_EQ(list[1], "b");
    // With no other[0] the gap comes at once, so x at index 1 is not reached and the list is
    // empty, just as for a group that does not exist.
    EXPECT_TRUE(ApplicationConfig::GetArray("/l/", "other").empty());
    EXPECT_TRUE(ApplicationConfig::GetArray("/none/", "key").empty());
}

TEST_F(ConfigTest, RawBooleans)
{
    ASSERT_TRUE(LoadIni("[b]\nt1=true\nt2=TRUE\nt3=True\nt4=1\n"
                        "f1=yes\nf2=on\nf3=2\nf4=false\nf5=\nf6= true\n"));
    // True is the word "true" in any of these spellings, or "1".
    for (const char* key : {"t1", "t2", "t3", "t4"})
        EXPECT_TRUE(ApplicationConfig::ReadBool(key, "/b/")) << key;
    // Everything else here reads as false, including yes, on and the number 2. A missing key gives
    // the same answer as a false one, so a caller cannot tell them apart through ReadBool.
    for (const char* key : {"f1", "f2", "f3", "f4", "f5", "missing"})
        EXPECT_FALSE(ApplicationConfig::ReadBool(key, "/b/")) << key;
    // Unlike GetValue, ReadBool reaches t1 in [b] from "T1" and "B", and the group may come
    // without slashes.
    EXPECT_TRUE(ApplicationConfig::ReadBool("T1", "B"));
}

TEST_F(ConfigTest, Colours)
{
    ASSERT_TRUE(LoadIni("[c]\nnamed=RED\nhex=#00ff80\nrgb=rgb(1,2,3)\nbad=nonsense\nempty=\n"));
    EXPECT_EQ(ApplicationConfig::GetColour("/c/", "named"), wxColour(255, 0, 0));
    // Hex pairs are red, green and blue: 00 is 0, ff is 255 and 80 is 128.
    EXPECT_EQ(ApplicationConfig::GetColour("/c/", "hex"), wxColour(0, 255, 128));
    EXPECT_EQ(ApplicationConfig::GetColour("/c/", "rgb"), wxColour(1, 2, 3));
    // Text that is no colour, an empty value and a missing key all give an invalid wxColour
    // instead of some default, so callers have to test IsOk() before using the result.
    EXPECT_FALSE(ApplicationConfig::GetColour("/c/", "bad").IsOk());
    EXPECT_FALSE(ApplicationConfig::GetColour("/c/", "empty").IsOk());
    EXPECT_FALSE(ApplicationConfig::GetColour("/c/", "missing").IsOk());
}

// Matching ignores case, and an unknown word falls back to the same number as the default word of
// its table: "Helvetica" gives 70 like "DEFAULT", "oblique" gives 90 like "normal", and "heavy"
// gives 90 like "NORMAL".
TEST(ConfigFontWords, Tables)
{
    const struct
    {
        // Holding the parser in the row lets one loop drive all three word tables.
        int (*parse)(const wxString&);
        const char* word;
        int value;
    } cases[] = {
        {FontFamilyFromWord, "DEFAULT", 70},   {FontFamilyFromWord, "decorative", 71},
        {FontFamilyFromWord, "Roman", 72},     {FontFamilyFromWord, "SCRIPT", 73},
        {FontFamilyFromWord, "swiss", 74},     {FontFamilyFromWord, "MODERN", 75},
        {FontFamilyFromWord, "teletype", 76},  {FontFamilyFromWord, "Helvetica", 70},
        {FontStyleFromWord, "normal", 90},     {FontStyleFromWord, "ITALIC", 93},
        {FontStyleFromWord, "Slant", 94},      {FontStyleFromWord, "oblique", 90},
        {FontWeightFromWord, "NORMAL", 90},    {FontWeightFromWord, "light", 91},
        {FontWeightFromWord, "Bold", 92},      {FontWeightFromWord, "heavy", 90},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.parse(c.word), c.value) << c.word;
    // These are the numbers the weight words parse to above, so "Bold" becomes 92 and then
    // wxFONTWEIGHT_BOLD.
    EXPECT_EQ(ToToolkitWeight(90), wxFONTWEIGHT_NORMAL);
    EXPECT_EQ(ToToolkitWeight(91), wxFONTWEIGHT_LIGHT);
    EXPECT_EQ(ToToolkitWeight(92), wxFONTWEIGHT_BOLD);
}

TEST_F(ConfigTest, DefaultFontWithoutFontGroup)
{
    // The file is loaded but has no [assets/font] group, so each attribute below comes from the
    // built-in fallback.
    ASSERT_TRUE(LoadIni("[assets]\nx=1\n"));
    const wxFont font = ApplicationConfig::GetDefaultFont();
    ASSERT_TRUE(font.IsOk());
    EXPECT_EQ(font.GetFaceName(), "Lucida Grande");
    EXPECT_EQ(font.GetPointSize(), 10);
    EXPECT_EQ(font.GetWeight(), wxFONTWEIGHT_NORMAL);
    EXPECT_EQ(font.GetStyle(), wxFONTSTYLE_NORMAL);
}

struct FontSizeCase
{
    // Text placed after "font_size=" exactly as given.
    const char* written;
    // Expected point size; 10 is also the fallback used when the text is rejected.
    int size;
};

// ConfigTest is already a gtest fixture, so the parameter is added through WithParamInterface and
// not through TestWithParam, which would bring in a second Test base.
class FontSizeTest : public ConfigTest, public ::testing::WithParamInterface<FontSizeCase>
{
};

// The whole value has to be a positive number. "12pt" is not cut down to 12 but rejected, giving
// 10, and "0" and "-4" give 10 as well, so a font does not get a size of zero or less from the
// file.
TEST_P(FontSizeTest, SizeParsesAsWholeNumber)
{
    ASSERT_TRUE(LoadIni(std::string("[assets/font]\nfont_size=") + GetParam().written + "\n"));
    EXPECT_EQ(ApplicationConfig::GetDefaultFont().GetPointSize(), GetParam().size);
}

INSTANTIATE_TEST_SUITE_P(Table, FontSizeTest,
                         ::testing::Values(FontSizeCase{"12", 12}, FontSizeCase{"12pt", 10},
                                           FontSizeCase{"", 10}, FontSizeCase{"abc", 10},
                                           FontSizeCase{"0", 10}, FontSizeCase{"-4", 10},
                                           FontSizeCase{"18", 18}));

TEST_F(ConfigTest, DefaultAndGroupFonts)
{
    // The banner group sets just size and weight, the title group just name and style. What a font
    // group leaves out is taken from [assets/font], attribute by attribute.
    ASSERT_TRUE(LoadIni("[assets/font]\nfont_name=DejaVu Sans\nfont_size=11\n"
                        "font_weight=bold\nfont_style=italic\n"
                        "[assets/banner/font]\nfont_size=16\nfont_weight=LIGHT\n"
                        "[assets/title/font]\nfont_name=DejaVu Serif\nfont_style=NORMAL\n"
                        "[assets/banner]\ncolour=red\n"));
    const wxFont def = ApplicationConfig::GetDefaultFont();
    EXPECT_EQ(def.GetFaceName(), "DejaVu Sans");
    EXPECT_EQ(def.GetPointSize(), 11);
    // Configured BOLD must come out bold, not as the old numeric weight 92.
    EXPECT_EQ(def.GetWeight(), wxFONTWEIGHT_BOLD);
    EXPECT_EQ(def.GetStyle(), wxFONTSTYLE_ITALIC);

    const wxFont* banner = ApplicationConfig::GetFont("/assets/banner/font/");
    ASSERT_NE(banner, nullptr);
    // Face and italic style come from [assets/font]; size 16 and the light weight are the banner's
    // own.
    EXPECT_EQ(banner->GetFaceName(), "DejaVu Sans");
    EXPECT_EQ(banner->GetPointSize(), 16);
    EXPECT_EQ(banner->GetWeight(), wxFONTWEIGHT_LIGHT);
    EXPECT_EQ(banner->GetStyle(), wxFONTSTYLE_ITALIC);

    const wxFont* title = ApplicationConfig::GetFont("/assets/title/font/");
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->GetFaceName(), "DejaVu Serif");
    EXPECT_EQ(title->GetPointSize(), 11);
    EXPECT_EQ(title->GetWeight(), wxFONTWEIGHT_BOLD);
    // A written NORMAL is a real setting that overrides the inherited italic; it is not treated as
    // unset. Size 11 and bold, which the title group does not mention, are still inherited.
    EXPECT_EQ(title->GetStyle(), wxFONTSTYLE_NORMAL);

    // A group that is not a font group gives the default font.
    const wxFont* plain = ApplicationConfig::GetFont("/assets/banner/");
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(*plain, def);
    const wxFont* own = ApplicationConfig::GetFont("/assets/font/");
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(own->GetPointSize(), 11);
}

TEST_F(ConfigTest, NoFontWithoutLoadedConfiguration)
{
    // SetUp destroyed the configuration and nothing is loaded here, so the result is null. Once a
    // file is loaded, even a group without font settings yields the default font, as the test
    // above shows.
    EXPECT_EQ(ApplicationConfig::GetFont("/assets/font/"), nullptr);
}

struct AssetCase
{
    const char* assetsDirLine; // whole line or empty for none
    const char* expected;      // "@" stands for the resources folder
};

class AssetPathTest : public ConfigTest, public ::testing::WithParamInterface<AssetCase>
{
};

TEST_P(AssetPathTest, FolderAndValue)
{
    ASSERT_TRUE(LoadIni(std::string("[assets]\n") + GetParam().assetsDirLine +
                        "\n[assets/banner]\nimage=logo.png\n"));
    // The resources folder is known only once the fixture has run, after the table of cases was
    // built, so the cases carry "@" and it is replaced here.
    wxString expected = wxString::FromUTF8(GetParam().expected);
    expected.Replace("@", wxString::FromUTF8(Resources()));
    EXPECT_EQ(ApplicationConfig::GetAssetPath("/assets/banner/", "image"), expected);
    // A missing key gives an empty path, not the bare assets folder.
    EXPECT_EQ(ApplicationConfig::GetAssetPath("/assets/banner/", "missing"), "");
}

// Without the line, the value goes below the resources folder; a relative folder goes below it
// too, with a slash added. An absolute folder is put in front of the value as written, so its
// trailing slash decides between "/opt/art/logo.png" and "/opt/artlogo.png". A present but empty
// assets_dir puts nothing in front, which differs from having no line.
INSTANTIATE_TEST_SUITE_P(
    Table, AssetPathTest,
    ::testing::Values(AssetCase{"", "@/logo.png"},
                      AssetCase{"assets_dir=images", "@/images/logo.png"},
                      AssetCase{"assets_dir=/opt/art/", "/opt/art/logo.png"},
                      AssetCase{"assets_dir=/opt/art", "/opt/artlogo.png"},
                      AssetCase{"assets_dir=", "logo.png"}));

TEST_F(ConfigTest, AssetPathsAreCachedUntilTheNextLoad)
{
    ASSERT_TRUE(LoadIni("[assets]\nassets_dir=images\nlogo=logo.png\n"));
    // This first call builds the path below Test.app and fills the cache.
    const wxString first = ApplicationConfig::GetAssetPath("/assets/", "logo");
    EXPECT_EQ(first, wxString::FromUTF8(Resources()) + "/images/logo.png");

    // Another bundle root would give another path; the cached one is served.
    const std::string other = Env().Root() + "/Other.app";
    std::filesystem::create_directories(other + "/Contents/Resources");
    ASSERT_TRUE(platform::PinMainBundleRoot(other));
    EXPECT_EQ(ApplicationConfig::GetAssetPath("/assets/", "logo"), first);

    // The path is absolute because Other.app is pinned now and its resources hold no ini. Loading
    // the same file again drops the cached paths, so the next call builds the path below the new
    // root.
    ASSERT_TRUE(ApplicationConfig::SetAndCheckConfigFile(
        wxString::FromUTF8(Resources()) + "/cfg/bootstrap.ini", wxArrayString()));
    EXPECT_EQ(ApplicationConfig::GetAssetPath("/assets/", "logo"),
              wxString::FromUTF8(other) + "/Contents/Resources/images/logo.png");
}

TEST_F(ConfigTest, NoAssetPathWithoutLoadedConfiguration)
{
    // With nothing loaded the answer is an empty path; no resources folder is put in.
    EXPECT_EQ(ApplicationConfig::GetAssetPath("/assets/", "logo"), "");
}

struct DataHomeCase
{
    const char* line;     // the vendor line, or empty
    const char* relative; // expected folder below the home folder ("data/": the data home)
};

class VendorDataHomeTest : public ConfigTest, public ::testing::WithParamInterface<DataHomeCase>
{
};

TEST_P(VendorDataHomeTest, BuiltBelowHomeAndCreated)
{
    ASSERT_TRUE(LoadIni(std::string("[vendor]\n") + GetParam().line + "\n"));
    const std::string relative = GetParam().relative;
    // rfind with position 0 is a prefix test. substr(4) removes "data" but keeps the slash, so
    // "data/x" becomes the data home followed by "/x".
    const wxString expected = relative.rfind("data/", 0) == 0
                                  ? wxString::FromUTF8(Env().DataHome() + relative.substr(4))
                                  : wxString::FromUTF8(Env().Home() + "/" + relative);
    // The getter does not work the folder out by itself: it stays empty until InitVendorDataHome
    // has run, which also creates the folder.
    EXPECT_EQ(ApplicationConfig::GetVendorDataHome(), "");
    EXPECT_EQ(ApplicationConfig::InitVendorDataHome(), expected);
    EXPECT_TRUE(wxFileName::DirExists(expected));
    EXPECT_EQ(ApplicationConfig::GetVendorDataHome(), expected);
    // Passing true adds a trailing slash, ready for a file name to be appended.
    EXPECT_EQ(ApplicationConfig::GetVendorDataHome(true), expected + "/");
}

// A missing and an empty line both give the default folder name. A leading slash is dropped, so
// "/abs/olute" still lands below home, and doubled slashes are collapsed before the comparison
// with ".local/share". That comparison works on whole folder names: ".local/shared" and ".local"
// alone do not match and stay below home. The upper-case key is found too.
INSTANTIATE_TEST_SUITE_P(
    Table, VendorDataHomeTest,
    ::testing::Values(DataHomeCase{"", "NORVEL Tessel Installer"},
                      DataHomeCase{"vendor_data_home=", "NORVEL Tessel Installer"},
                      // Below the default data home: the data home the environment names.
                      DataHomeCase{"vendor_data_home=.local/share/Velmo", "data/Velmo"},
                      DataHomeCase{"vendor_data_home=/.local//share/Velmo/Two", "data/Velmo/Two"},
                      DataHomeCase{"vendor_data_home=.local/shared/Velmo", ".local/shared/Velmo"},
                      DataHomeCase{"vendor_data_home=.local", ".local"},
                      DataHomeCase{"VENDOR_DATA_HOME=Two/Levels", "Two/Levels"},
                      DataHomeCase{"vendor_data_home=/abs/olute", "abs/olute"}));

TEST_F(ConfigTest, StoredVendorDataHomeWins)
{
    ASSERT_TRUE(LoadIni("[vendor]\nvendor_data_home=fromfile\n"));
    // Stored after loading, this value is preferred to the one in the file and is likewise placed
    // below the home folder.
    ApplicationConfig::SetVendorDataHome("stored/here");
    EXPECT_EQ(ApplicationConfig::InitVendorDataHome(),
              wxString::FromUTF8(Env().Home()) + "/stored/here");
}

TEST_F(ConfigTest, NamesAndVersion)
{
    // With no configuration loaded the names and the version read as empty strings.
    EXPECT_EQ(ApplicationConfig::GetVendorName(), "");
    EXPECT_EQ(ApplicationConfig::GetAppName(), "");
    EXPECT_EQ(ApplicationConfig::GetVersion(), "");
    ASSERT_TRUE(LoadIni("[vendor]\ndevice_name=Tessel One\n"));
    // The file has no vendor_name, so the stored name is used. When the second file does name a
    // vendor, that name is returned instead.
    ApplicationConfig::SetVendorName("Fallback");
    EXPECT_EQ(ApplicationConfig::GetVendorName(), "Fallback");
    EXPECT_EQ(ApplicationConfig::GetDeviceName(), "Tessel One");
    ApplicationConfig::SetAppName("tessel_installer");
    EXPECT_EQ(ApplicationConfig::GetAppName(), "tessel_installer");
    ApplicationConfig::SetVersion(0, 6, 5);
    EXPECT_EQ(ApplicationConfig::GetVersion(), "0.6.5");

    ASSERT_TRUE(LoadIni("[vendor]\nvendor_name=Velmo\n"));
    EXPECT_EQ(ApplicationConfig::GetVendorName(), "Velmo");
    // The second file replaces the first and is not merged with it, so the earlier device_name is
    // gone.
    EXPECT_EQ(ApplicationConfig::GetDeviceName(), "");
}

TEST_F(ConfigTest, OperatingSystemFamilyIsTheMacOne)
{
    // No file is loaded here, so the value cannot depend on the configuration.
    EXPECT_EQ(ApplicationConfig::GetOsFamily(), 3);
}

} // namespace
