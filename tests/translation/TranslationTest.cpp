// Language choice and catalogues. Every test runs in its own process (see
// CMakeLists.txt), with LANG and LANGUAGE set by the test before the helper exists.
#include "messages/LocMessages.h"
#include "translation/LocTranslationHelper.h"
#include "TestEnvironment.h"
#include "WxTestSupport.h"
#include "platform/MainBundle.h"
#include "platform/SystemLanguage.h"

#include <gtest/gtest.h>

#include <wx/filefn.h>
#include <wx/translation.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <sstream>

namespace fs = std::filesystem;

namespace {

// The build supplies this name. It serves both as the file name of the .mo files and as the name
// given to the helper, so the two always agree.
const char* const kCatalogue = TESSEL_CATALOGUE;

// Fixture with an application bundle under the test's private root that holds no catalogue at
// first. A test sets the language and adds catalogues before it creates the helper, because the
// language and folder are already chosen when the constructor returns.
class Translation : public tessel_test::TesselTest
{
protected:
    void SetUp() override
    {
        // Has to come first, since Env() has no object to return before it.
        TesselTest::SetUp();
        m_bundle = Env().Root() + "/Test.app";
        // A resource folder that is no language: FolderWithoutCatalogueIsNotListed expects it in
        // the log but not in the list.
        fs::create_directories(Resources() + "/cfg");
        ASSERT_TRUE(platform::PinMainBundleRoot(m_bundle));
    }

    std::string Resources() const { return m_bundle + "/Contents/Resources"; }

    void SetLanguage(const std::string& locale)
    {
        // Both variables are needed to name the language, since LANGUAGE is ignored while LANG
        // still holds the C.UTF-8 of the isolated environment. "fr_FR" gives LANG=fr_FR.UTF-8 and
        // LANGUAGE=fr_FR.
        Env().Set("LANG", locale + ".UTF-8");
        Env().Set("LANGUAGE", locale);
    }

    // Installs the built catalogue of a language into the test bundle.
    void AddCatalogue(const std::string& lang)
    {
        // The target folder must exist before the copy. copy_file throws when the built catalogue
        // is missing, so the test fails here instead of running without it.
        fs::create_directories(Resources() + "/" + lang);
        fs::copy_file(std::string(TESSEL_BUILT_RESOURCES) + "/" + lang + "/" + kCatalogue + ".mo",
                      Resources() + "/" + lang + "/" + kCatalogue + ".mo");
    }

    wxString ResourcesDir() const { return wxString::FromUTF8(Resources()); }

    std::string m_bundle;
};

// German is installed as well and comes first by name, so a French result shows that the system
// language decided. The log capture has to exist before the helper, whose constructor may write
// the lines that are checked.
TEST_F(Translation, SystemLanguageFound)
{
    SetLanguage("fr_FR");
    AddCatalogue("de");
    AddCatalogue("fr");
    tessel_test::ScopedLogCapture capture;
    LocTranslationHelper helper(kCatalogue, wxString());
    // The catalogue needs no C locale for French, which this system may not have.
    for (const std::string& line : capture.Log().Texts())
        EXPECT_EQ(line.find("Cannot set locale"), std::string::npos) << line;
    EXPECT_EQ(helper.GetLanguage(), wxLANGUAGE_FRENCH);
    EXPECT_EQ(helper.GetCatalogDir(), ResourcesDir() + "/fr");
    EXPECT_EQ(MsgDownloadCancelled(), wxString::FromUTF8("Le téléchargement a été annulé.\n"));
}

// Only the plain "de" folder exists, so the Austrian locale must fall back to its language part
// and still pass over French.
TEST_F(Translation, RegionUsesLanguageFolder)
{
    SetLanguage("de_AT");
    AddCatalogue("fr");
    AddCatalogue("de");
    LocTranslationHelper helper(kCatalogue, wxString());
    EXPECT_EQ(helper.GetCatalogDir(), ResourcesDir() + "/de");
    EXPECT_EQ(MsgInstallationCancelled(), "Die Installation wurde abgebrochen.\n");
}

// Italian is not installed. English must win although it is neither the first nor the last of the
// three folders by name.
TEST_F(Translation, EnglishFallback)
{
    SetLanguage("it_IT");
    AddCatalogue("de");
    AddCatalogue("en");
    AddCatalogue("fr");
    LocTranslationHelper helper(kCatalogue, wxString());
    EXPECT_EQ(helper.GetLanguage(), wxLANGUAGE_ENGLISH);
    EXPECT_EQ(helper.GetCatalogDir(), ResourcesDir() + "/en");
    EXPECT_EQ(MsgDownloadCancelled(), "The download was cancelled.\n");
}

// Neither French nor the English fallback is installed, so the one catalogue that is there must be
// used.
TEST_F(Translation, FirstAvailableFallback)
{
    SetLanguage("fr_FR");
    AddCatalogue("de");
    LocTranslationHelper helper(kCatalogue, wxString());
    EXPECT_EQ(helper.GetLanguage(), wxLANGUAGE_GERMAN);
    EXPECT_EQ(helper.GetCatalogDir(), ResourcesDir() + "/de");
    EXPECT_EQ(MsgEulaAccept(),
              wxString::FromUTF8("Mit einem Klick auf Ja akzeptieren Sie die folgenden "
                                 "Geschäftsbedingungen:"));
}

// The locale names no known language, which must lead to English and not to the first folder
// found.
TEST_F(Translation, UnknownSystemLanguageTriesEnglish)
{
    SetLanguage("qq_QQ");
    AddCatalogue("de");
    AddCatalogue("en");
    LocTranslationHelper helper(kCatalogue, wxString());
    EXPECT_EQ(helper.GetLanguage(), wxLANGUAGE_ENGLISH);
    EXPECT_EQ(helper.GetCatalogDir(), ResourcesDir() + "/en");
}

// With no catalogue at all, Load reports failure and the messages keep the English text of the
// code. The progress text is still a format string here, so its doubled percent sign is expected
// unchanged.
TEST_F(Translation, NoCatalogueKeepsEnglish)
{
    SetLanguage("de_DE");
    LocTranslationHelper helper(kCatalogue, wxString());
    EXPECT_FALSE(helper.Load());
    EXPECT_EQ(helper.GetCatalogDir(), "");
    const wxString texts[] = {MsgAppTitle(), MsgInstallationHeader(), MsgDownloadingProgress(),
                              MsgAppAlreadyInstalled()};
    EXPECT_EQ(texts[0], "Tessel Installer");
    EXPECT_EQ(texts[1], "Installation");
    EXPECT_EQ(texts[2], "Downloading... (%3.0lf%%)");
    EXPECT_EQ(texts[3], "Application is already installed.");
    EXPECT_EQ(helper.GetResourceText("EULA"), "");
}

TEST_F(Translation, FolderWithoutCatalogueIsNotListed)
{
    SetLanguage("en_US");
    // "it" has no .mo file and ".hidden" starts with a dot; only "de" holds a catalogue, so
    // exactly one language may be listed.
    fs::create_directories(Resources() + "/it");
    fs::create_directories(Resources() + "/.hidden");
    AddCatalogue("de");
    tessel_test::ScopedLogCapture capture;
    const wxLogLevel previousLevel = wxLog::GetLogLevel();
    wxLog::SetLogLevel(wxLOG_Max);
    LocTranslationHelper helper(kCatalogue, wxString());
    wxArrayString descriptions, paths;
    wxArrayInt ids;
    helper.GetInstalledLanguages(descriptions, ids, paths);
    wxLog::SetLogLevel(previousLevel);
    // Fatal on a mismatch, because the checks below read index 0 of three parallel arrays that
    // describe the same language.
    ASSERT_EQ(ids.size(), 1u);
    EXPECT_EQ(ids[0], wxLANGUAGE_GERMAN);
    EXPECT_EQ(paths[0], ResourcesDir() + "/de/" + kCatalogue + ".mo");
    EXPECT_EQ(descriptions[0], "German");

    // A set makes the order of the folders, and a folder reported twice, irrelevant.
    std::set<std::string> found;
    for (const std::string& line : capture.Log().Texts())
        if (line.find("Directory found") != std::string::npos)
            found.insert(line);
    EXPECT_TRUE(found.count("[TranslationHelper] > wxTranslationHelper: Directory found = \"it\""));
    EXPECT_TRUE(found.count("[TranslationHelper] > wxTranslationHelper: Directory found = \"cfg\""));
    for (const std::string& line : found)
        EXPECT_EQ(line.find(".hidden"), std::string::npos) << line;
}

TEST_F(Translation, WorkingFolderIsNeverSearched)
{
    SetLanguage("fr_FR");
    AddCatalogue("fr");
    const wxString oldCwd = wxGetCwd();
    // From here on, relative paths lead to the decoy folder, so the French text can only be right
    // if the bundle's catalogue was used. The old folder is put back at the end.
    ASSERT_TRUE(wxSetWorkingDirectory(TESSEL_DECOY_DIR));
    LocTranslationHelper helper(kCatalogue, wxString());
    EXPECT_EQ(MsgDownloadCancelled(), wxString::FromUTF8("Le téléchargement a été annulé.\n"));
    wxSetWorkingDirectory(oldCwd);
}

// The msgids of a .po file, unescaped.
std::vector<std::string> ReadMsgIds(const std::string& path)
{
    // An id stays open over its continuation lines until a line that is neither "msgid " nor
    // quoted, normally the msgstr, closes it and stores it. The header entry has an empty id and
    // is dropped.
    std::ifstream in(path);
    std::vector<std::string> ids;
    std::string line, current;
    bool inId = false;
    auto unescape = [](const std::string& quoted) {
        std::string out;
        // Runs from 1 to the last character but one, which leaves out the enclosing quotes. For
        // the five characters "a\n" with its quotes, index 2 is the backslash and index 3 the
        // letter n, which together become one line break. After any other escape the character
        // stands for itself, as in \".
        for (size_t i = 1; i + 1 < quoted.size(); ++i)
        {
            if (quoted[i] == '\\' && i + 2 < quoted.size())
            {
                const char c = quoted[++i];
                out += c == 'n' ? '\n' : c == 't' ? '\t' : c;
            }
            else
                out += quoted[i];
        }
        return out;
    };
    while (std::getline(in, line))
    {
        if (line.rfind("msgid ", 0) == 0)
        {
            inId = true;
            // The quoted text begins after the six characters of the keyword and its space.
            current = unescape(line.substr(6));
        }
        else if (inId && !line.empty() && line[0] == '"')
            current += unescape(line);
        else if (inId)
        {
            inId = false;
            if (!current.empty())
                ids.push_back(current);
        }
    }
    return ids;
}

std::vector<std::string> Placeholders(const std::string& text)
{
    std::vector<std::string> out;
    // Matches a doubled percent sign, or a printf conversion with its flags, width, precision and
    // length. "(%3.0lf%%)" gives "%3.0lf" and "%%", in this order.
    static const std::regex spec("%(%|[-+ #0-9.]*(hh|h|ll|l|L|z)?[diouxXeEfgGcsp])");
    for (std::sregex_iterator it(text.begin(), text.end(), spec), end; it != end; ++it)
        out.push_back(it->str());
    return out;
}

// Every literal text that the sources hand to the translation look-up (or mark for
// it with wxTRANSLATE): what the dialogs show, read from the code itself.
std::set<std::string> SourceTexts()
{
    // The first group keeps the name from being the tail of a longer identifier: _("Yes") matches,
    // but foo_("Yes") does not. The pattern ends in an opening quote, so a call that passes a
    // variable is not collected.
    static const std::regex call("(^|[^A-Za-z0-9_])(wxGetTranslation|wxTRANSLATE|_)\\(\\s*\"");
    std::set<std::string> texts;
    for (const char* root : {"/common/src", "/installer/src"})
        for (const auto& entry : fs::recursive_directory_iterator(std::string(TESSEL_SOURCE_DIR) + root))
        {
            const std::string ext = entry.path().extension().string();
            if (!entry.is_regular_file() || (ext != ".cpp" && ext != ".h"))
                continue;
            std::ifstream in(entry.path());
            // The extra parentheses around the first argument keep this from being parsed as a
            // function declaration.
            const std::string code((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            for (std::sregex_iterator it(code.begin(), code.end(), call), end; it != end; ++it)
            {
                // Adjacent literals, across line breaks, make one text.
                std::string text;
                // The match ends with the opening quote, so its last character is where the
                // literal starts: a match of length 4 at position 10 gives 13.
                size_t pos = static_cast<size_t>(it->position() + it->length()) - 1;
                while (pos < code.size() && code[pos] == '"')
                {
                    // Goes from the opening quote to the closing one. A backslash takes the next
                    // character with it, so an escaped quote does not end the literal.
                    for (++pos; pos < code.size() && code[pos] != '"'; ++pos)
                    {
                        if (code[pos] == '\\' && pos + 1 < code.size())
                        {
                            const char c = code[++pos];
                            text += c == 'n' ? '\n' : c == 't' ? '\t' : c;
                        }
                        else
                            text += code[pos];
                    }
                    // Moves to the next character that is not white space. Another quote continues
                    // the text; a comma, a bracket or npos at the end of the file stops the loop.
                    pos = code.find_first_not_of(" \t\r\n", pos + 1);
                }
                texts.insert(text);
            }
        }
    return texts;
}

// Compares the texts in the sources, the ids in en.po and the translations now active, so the
// caller must have created its helper first. The ids in sameInTranslation must come back
// unchanged, and all others must differ.
void ExpectCompleteCatalogue(const std::set<std::string>& sameInTranslation)
{
    const std::vector<std::string> ids = ReadMsgIds(std::string(TESSEL_PO_DIR) + "/en.po");
    // The lower bounds here and below stop a parser or scan that finds almost nothing from
    // passing, since the loops would then have little to check.
    ASSERT_GT(ids.size(), 40u);
    const std::set<std::string> catalogued(ids.begin(), ids.end());
    const std::set<std::string> shown = SourceTexts();
    ASSERT_GT(shown.size(), 40u);
    EXPECT_TRUE(shown.count("Published by %s")) << "the scan finds the footer notice";
    EXPECT_TRUE(shown.count("Yes")) << "the scan finds the button labels";
    for (const std::string& text : shown)
        EXPECT_TRUE(catalogued.count(text)) << "shown but not in the catalogue: " << text;
    for (const std::string& id : ids)
    {
        const wxString english = wxString::FromUTF8(id);
        const std::string translated = wxGetTranslation(english).utf8_string();
        // wxGetTranslation returns its argument when it finds no translation, so a result equal to
        // the id gives away a missing entry.
        if (sameInTranslation.count(id))
            EXPECT_EQ(translated, id);
        else
            EXPECT_NE(translated, id) << "untranslated: " << id;
        // The order counts too, because the arguments are passed by position and a swapped or
        // changed conversion would read the wrong one.
        EXPECT_EQ(Placeholders(translated), Placeholders(id)) << id;
        // Each side is the number of trailing line breaks plus one: "Done.\n" has 6 characters and
        // its last other character at index 4, which gives 2.
        EXPECT_EQ(translated.size() - translated.find_last_not_of('\n'),
                  id.size() - id.find_last_not_of('\n'))
            << "trailing line breaks differ: " << id;
    }
}

TEST_F(Translation, GermanCatalogueIsComplete)
{
    SetLanguage("de_DE");
    AddCatalogue("de");
    LocTranslationHelper helper(kCatalogue, wxString());
    ASSERT_EQ(helper.GetCatalogDir(), ResourcesDir() + "/de");
    // These two texts are the same in German, so they are expected back unchanged instead of being
    // reported as untranslated.
    ExpectCompleteCatalogue({"Installation", "Tessel Installer"});
    EXPECT_EQ(MsgDownloadingProgress(), "Herunterladen... (%3.0lf%%)");
    // The width of 3 pads 42 with one space, and the doubled percent sign becomes a single one.
    EXPECT_EQ(wxString::Format(MsgDownloadingProgress(), 42.0), "Herunterladen... ( 42%)");
}

TEST_F(Translation, FrenchCatalogueIsComplete)
{
    SetLanguage("fr_FR");
    AddCatalogue("fr");
    LocTranslationHelper helper(kCatalogue, wxString());
    ASSERT_EQ(helper.GetCatalogDir(), ResourcesDir() + "/fr");
    ExpectCompleteCatalogue({"Installation", "Tessel Installer"});
}

TEST_F(Translation, EnglishCatalogueIsIdentity)
{
    SetLanguage("en_GB");
    AddCatalogue("en");
    LocTranslationHelper helper(kCatalogue, wxString());
    ASSERT_EQ(helper.GetCatalogDir(), ResourcesDir() + "/en");
    const std::vector<std::string> ids = ReadMsgIds(std::string(TESSEL_PO_DIR) + "/en.po");
    std::set<std::string> all(ids.begin(), ids.end());
    // With every id listed as unchanged, each look-up must return exactly the id, so the English
    // catalogue may not reword a text.
    ExpectCompleteCatalogue(all);
}

} // namespace

namespace {

TEST_F(Translation, SystemLanguageFromEnvironment)
{
    tessel_test::IsolatedEnvironment& env = Env();
    // Takes only names that wx knows, since FindLanguageInfo returns null for others and the
    // result is dereferenced at once.
    auto idOf = [](const char* name) { return wxLocale::FindLanguageInfo(name)->Language; };
    // An empty lcAll or language means that the variable is unset. LANGUAGE is tried first, entry
    // by entry: "qq:fr_CA" passes over the unknown qq and gives fr_CA. LC_ALL comes before LANG,
    // the encoding and the modifier do not count, and a known region does not rescue an unknown
    // language, as in xx_FR.
    const struct
    {
        const char* lcAll;
        const char* lang;
        const char* language;
        int expected;
    } cases[] = {
        {"", "de_DE.UTF-8", "", idOf("de_DE")},
        {"", "de_AT.UTF-8@euro", "", idOf("de_AT")},
        {"", "fr_FR.UTF-8", "de:fr", idOf("de")},
        {"", "fr_FR.UTF-8", "qq:fr_CA", idOf("fr_CA")},
        {"it_IT.UTF-8", "fr_FR.UTF-8", "", idOf("it_IT")},
        {"", "qq_QQ.UTF-8", "", wxLANGUAGE_UNKNOWN},
        {"", "xx_FR.UTF-8", "", wxLANGUAGE_UNKNOWN},
        // gettext ignores LANGUAGE under the C locale.
        {"", "C.UTF-8", "de", wxLocale::GetSystemLanguage()},
    };
    for (const auto& c : cases)
    {
        // Each case sets or removes all three variables, so nothing is carried over from the case
        // before it.
        c.lcAll[0] ? env.Set("LC_ALL", c.lcAll) : env.Unset("LC_ALL");
        env.Set("LANG", c.lang);
        c.language[0] ? env.Set("LANGUAGE", c.language) : env.Unset("LANGUAGE");
        EXPECT_EQ(platform::GetSystemLanguage(), c.expected) << c.lcAll << "|" << c.lang << "|"
                                                            << c.language;
    }
}

} // namespace
