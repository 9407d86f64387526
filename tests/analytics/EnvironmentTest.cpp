// The analytics environment: the preferences file, the visit data and the visitor id.
#include "AnalyticsTestSupport.h"

#include "analytics/AbstractAppEnvironmentAnalytics.h"
#include "analytics/ApplicationFilePreferences.h"
#include "analytics/CApplicationAgentOsx.h"
#include "analytics/EventRequestType.h"
#include "analytics/Guid.h"
#include "analytics/GoogleAnalyticsUrlGifStrategy.h"

#include <gtest/gtest.h>

#include <wx/regex.h>

#include <filesystem>
#include <memory>

using namespace analytics;

namespace {

// The shared pointer takes over the raw pointer from the factory, so no test deletes an agent by
// hand.
wxSharedPtr<IApplicationUserAgent> Agent()
{
    return wxSharedPtr<IApplicationUserAgent>(CreateApplicationUserAgent("tessel_installer", "0.6.5"));
}

class EnvironmentTest : public AnalyticsTest
{
protected:
    std::string PrefsPath() { return Env().DataHome() + "/tessel_installer_prefs.ini"; }

    // Builds an event URL and drops it, without sending anything. The building alone makes the
    // environment raise its visit count and, where preferences are attached and writable, store
    // the visit data: in the first-run test the count goes from 1 to 2 and four entries appear in
    // the file.
    void Hit(AbstractAppEnvironmentAnalytics& environment)
    {
        GoogleAnalyticsUrlGifStrategy strategy(&environment);
        const EventRequestType event("c", "a", "", "l", "");
        ASSERT_FALSE(strategy.BuildEventUrl(&event, nullptr).empty());
    }
};

} // namespace

TEST_F(EnvironmentTest, FirstRunWritesFirstVisitAndAfterTheFirstHitEverything)
{
    ApplicationFilePreferences prefs(PrefsPath());
    AbstractAppEnvironmentAnalytics environment("UA-1", "host", "/", Agent(), &prefs);
    // With no stored data the first, last and current visit are one and the same time, so these
    // comparisons are exact and need no tolerance for the clock.
    EXPECT_EQ(environment.GetFirstVisit(), environment.GetCurrentVisit());
    EXPECT_EQ(environment.GetLastVisit(), environment.GetCurrentVisit());
    EXPECT_EQ(environment.GetVisitCount(), 1);
    EXPECT_TRUE(IsDecimal(std::string(environment.GetFirstVisit().utf8_str())));

    Hit(environment);
    std::map<std::string, std::string> entries = ReadIniEntries(PrefsPath());
    EXPECT_EQ(entries.size(), 4u);
    EXPECT_EQ(entries["first_visit"], std::string(environment.GetFirstVisit().utf8_str()));
    // Compared with the getter as it answers after the hit, so the check holds even if the hit
    // moved the last visit.
    EXPECT_EQ(entries["last_visit"], std::string(environment.GetLastVisit().utf8_str()));
    EXPECT_EQ(entries["visit_count"], "2");
    EXPECT_EQ(entries["app_instance_id"].size(), 11u);
    EXPECT_TRUE(IsDecimal(entries["app_instance_id"]));
    // The stored id is the one every later hit reports.
    EXPECT_EQ(environment.GetAppInstanceId(), entries["app_instance_id"]);
}

TEST_F(EnvironmentTest, ExistingFileContinuesTheCount)
{
    // The file has to be there before the preferences and the environment are made, since the
    // getters below must report its values before any hit.
    ASSERT_TRUE(tessel_test::WriteFile(PrefsPath(), "app_instance_id=42\nfirst_visit=1000\n"
                                                    "last_visit=2000\nvisit_count=7\n"));
    ApplicationFilePreferences prefs(PrefsPath());
    AbstractAppEnvironmentAnalytics environment("UA-1", "host", "/", Agent(), &prefs);
    EXPECT_EQ(environment.GetVisitCount(), 7);
    EXPECT_EQ(environment.GetFirstVisit(), "1000");
    EXPECT_EQ(environment.GetLastVisit(), "2000");
    EXPECT_EQ(environment.GetAppInstanceId(), "42");
    Hit(environment);
    std::map<std::string, std::string> entries = ReadIniEntries(PrefsPath());
    // The hit turns the stored 7 into 8, while the first visit and the visitor id must come
    // through unchanged.
    EXPECT_EQ(entries["visit_count"], "8");
    EXPECT_EQ(entries["first_visit"], "1000");
    EXPECT_EQ(entries["app_instance_id"], "42");
}

TEST_F(EnvironmentTest, MissingFolderMeansNoFileAndANewVisitorIdEachTime)
{
    const std::string path = Env().Root() + "/absent/tessel_installer_prefs.ini";
    ApplicationFilePreferences prefs(path);
    EXPECT_FALSE(prefs.GetLastResult());
    EXPECT_FALSE(prefs.Reload());
    AbstractAppEnvironmentAnalytics environment("UA-1", "host", "/", Agent(), &prefs);
    const wxString first = environment.GetAppInstanceId();
    // The first id could not be stored, so the second call has nothing to find and makes another.
    // Equal values here would mean the id is kept somewhere other than the file.
    const wxString second = environment.GetAppInstanceId();
    EXPECT_EQ(first.length(), 11u);
    EXPECT_NE(first, second);
    Hit(environment);
    prefs.Flush();
    // The count still rises from 1 to 2 in memory, although neither the hit nor the Flush may
    // create the missing folder.
    EXPECT_EQ(environment.GetVisitCount(), 2);
    EXPECT_FALSE(std::filesystem::exists(Env().Root() + "/absent"));
    // Getting the defaults back shows that the visit count did not reach the preferences object
    // either.
    EXPECT_EQ(prefs.ReadString("visit_count", "d"), "d");
    EXPECT_EQ(prefs.ReadLong("visit_count", 5), 5);
}

TEST_F(EnvironmentTest, WithoutPreferencesNothingIsKept)
{
    AbstractAppEnvironmentAnalytics environment("UA-1", "host", "/", Agent(), nullptr);
    EXPECT_NE(environment.GetAppInstanceId(), environment.GetAppInstanceId());
    Hit(environment);
    EXPECT_EQ(environment.GetVisitCount(), 2);
    EXPECT_FALSE(std::filesystem::exists(PrefsPath()));
    // Attached later, the preferences take the visitor id from then on.
    ApplicationFilePreferences prefs(PrefsPath());
    environment.SetPreferences(&prefs);
    const wxString id = environment.GetAppInstanceId();
    EXPECT_EQ(environment.GetAppInstanceId(), id);
    EXPECT_EQ(ReadIniEntries(PrefsPath())["app_instance_id"], std::string(id.utf8_str()));
}

TEST_F(EnvironmentTest, FixedAnswersAndTheProviderValues)
{
    AbstractAppEnvironmentAnalytics environment("UA-1", "host.example", "/", Agent(), nullptr);
    EXPECT_EQ(environment.GetUserDefined(), "0"); // not the "/" it was made with
    EXPECT_EQ(environment.GetFlashVersion(), "0");
    EXPECT_EQ(environment.GetReferral(), "");
    EXPECT_EQ(environment.GetCampaignTerm(), "");
    EXPECT_EQ(environment.GetAccountName(), "UA-1");
    EXPECT_EQ(environment.GetHostname(), "host.example");
    // The agent's name and version from Agent(), joined by an underscore.
    EXPECT_EQ(environment.GetProductName(), "tessel_installer_0.6.5");
    EXPECT_FALSE(environment.GetCharset().empty());
    EXPECT_TRUE(environment.GetUserAgent().StartsWith("GoogleAnalytics/1.0 ("));
    EXPECT_TRUE(environment.GetApplicationUserAgent());

    // An empty agent pointer is allowed: the values that come from the agent are then empty
    // strings and Java counts as disabled.
    AbstractAppEnvironmentAnalytics bare("UA-1", "host", "/", wxSharedPtr<IApplicationUserAgent>(), nullptr);
    EXPECT_EQ(bare.GetLanguage(), "");
    EXPECT_EQ(bare.GetCharset(), "");
    EXPECT_EQ(bare.GetProductName(), "");
    EXPECT_EQ(bare.GetUserAgent(), "");
    EXPECT_FALSE(bare.IsJavaEnabled());
}

// Digits are kept, a letter gives the first decimal digit of its character code, other characters
// are dropped, and the result stops at 11 digits. In the first case 0E5A1F2C becomes 06561726,
// because E is 69, A is 65, F is 70 and C is 67; the dash goes, and 3B4 adds 364. Lower-case a to
// c are 97 to 99 and give 9, but d is 100 and gives 1. Short input is not padded, so "12-34" stays
// at four digits.
TEST(VisitorIdTest, LettersBecomeTheFirstDigitOfTheirCode)
{
    const struct
    {
        const char* guid;
        const char* id;
    } cases[] = {
        {"0E5A1F2C-3B4D-4E6F-8A9B-C0D1E2F30415", "06561726364"},
        {"{ABCDEFGHIJKLMNOPQRSTUVWXYZ}", "66666777777"},
        {"PQRSTUVWXYZ", "88888888889"},
        {"abcdez-12", "99911112"},
        {"12-34", "1234"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AbstractAppEnvironmentAnalytics::AppInstanceIdFromGuid(c.guid), c.id) << c.guid;

    const wxString guid = Guid().GetString();
    // The pattern fixes upper-case hex digits without braces. Its 32 digits each yield one digit
    // of an id, so a generated id can always reach the full length of 11 checked below.
    EXPECT_TRUE(wxRegEx("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$").Matches(guid)) << guid;
    EXPECT_NE(Guid::Generate(), Guid::Generate());
    const wxString id = AbstractAppEnvironmentAnalytics::GenerateAppInstanceId();
    EXPECT_TRUE(wxRegEx("^[0-9]{11}$").Matches(id)) << id;
}

TEST_F(EnvironmentTest, PreferencesFileReadsWritesAndResults)
{
    ApplicationFilePreferences prefs(PrefsPath());
    EXPECT_TRUE(prefs.GetLastResult());
    EXPECT_EQ(prefs.GetPath(), PrefsPath());
    prefs.WriteString("text", "a\\b \"c\" ;d");
    prefs.WriteLong("number", 12);
    prefs.WriteString("word", "x1");
    prefs.Flush();
    EXPECT_TRUE(prefs.GetLastResult());
    std::map<std::string, std::string> entries = ReadIniEntries(PrefsPath());
    EXPECT_EQ(entries["text"], "a\\b \"c\" ;d"); // no escape characters
    EXPECT_EQ(entries["number"], "12");

    EXPECT_EQ(prefs.ReadString("text"), "a\\b \"c\" ;d");
    EXPECT_EQ(prefs.ReadString("absent"), "");
    EXPECT_EQ(prefs.ReadString("absent", "fallback"), "fallback");
    EXPECT_EQ(prefs.ReadLong("number", 3), 12);
    EXPECT_TRUE(prefs.GetLastResult());
    // A default equal to the stored value makes the result false, although the key exists and 12
    // is returned. The same key with default 3 gave true just before, so a caller that relies on
    // GetLastResult needs a default that cannot be stored.
    EXPECT_EQ(prefs.ReadLong("number", 12), 12);
    EXPECT_FALSE(prefs.GetLastResult()); // the value read equals the default
    EXPECT_EQ(prefs.ReadLong("word", 3), 3);
    EXPECT_FALSE(prefs.GetLastResult());
    EXPECT_EQ(prefs.ReadLong("absent", 4), 4);

    // A reload follows the last operation's result, and then reads what is on disk.
    EXPECT_FALSE(prefs.Reload());
    // This read finds its value and is the last preferences operation before the second Reload,
    // which is therefore expected to succeed.
    EXPECT_EQ(prefs.ReadString("text"), "a\\b \"c\" ;d");
    ASSERT_TRUE(tessel_test::WriteFile(PrefsPath(), "visit_count=9\n"));
    EXPECT_TRUE(prefs.Reload());
    // The default differs from the stored 9, so this cannot pass on a fallback value. The old
    // "text" entry is gone because the file was replaced as a whole.
    EXPECT_EQ(prefs.ReadLong("visit_count", 1), 9);
    EXPECT_EQ(prefs.ReadString("text"), "");
}
