// Hit URLs: encoding, random numbers, the parameter list, the cookie string and the
// visit data that each URL moves on.
#include "AnalyticsTestSupport.h"

#include "analytics/AbstractAppEnvironmentAnalytics.h"
#include "analytics/AnalyticsEndpoint.h"
#include "analytics/ApplicationFilePreferences.h"
#include "analytics/CApplicationAgentOsx.h"
#include "analytics/EventRequestType.h"
#include "analytics/GoogleAnalyticsUrlGifStrategy.h"
#include "analytics/RandomNumber.h"
#include "analytics/UrlEncode.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>

using namespace analytics;

namespace {

// Checks the hit URLs that GoogleAnalyticsUrlGifStrategy builds, along with the encoder, random
// reader, endpoint setting and event text behind them. The fixture stacks three objects:
// preferences over a file in the temporary home, an environment pointing at those preferences, and
// a strategy pointing at the environment. Tests call Make first, then build URLs and take them
// apart with QueryOf, NamesOf and ValueOf. Building a URL also changes state, because the visit
// data moves on in the environment and in the file. A value expected in a URL therefore has to be
// read before that URL is built.
const char* const kEndpoint = "http://127.0.0.1:9/__utm.gif";

// The installer's environment names its campaign; the base class has none.
class CampaignEnvironment : public AbstractAppEnvironmentAnalytics
{
public:
    using AbstractAppEnvironmentAnalytics::AbstractAppEnvironmentAnalytics;
    // Ends up as utmctr at the end of the __utmz cookie. With no term, that part is left out
    // together with the ";+" after it.
    wxString GetCampaignTerm() override { return "tessel_installer-Velmo-"; }
    wxString GetReferral() override { return m_referral; }
    // Empty at first, which keeps utmr out of the URL. A test may set it after Make, since it is
    // read when the URL is built.
    wxString m_referral;
};

// A page request, which the installer itself never sends.
class PageRequest : public IAnalyticsRequestType
{
public:
    PageRequest(const wxString& domain, const wxString& path, const wxString& title)
        : m_domain(domain), m_path(path), m_title(title)
    {
    }
    wxString GetDomain() const override { return m_domain; }
    wxString GetType() const override { return "page"; }
    wxString GetParameter(const wxString& name) const override
    {
        // Names are compared with case, and an unknown name gives an empty string, not an error.
        return name == "utmp" ? m_path : name == "utmdt" ? m_title : wxString();
    }

private:
    wxString m_domain, m_path, m_title;
};

class HitUrlTest : public AnalyticsTest
{
protected:
    void SetUp() override
    {
        AnalyticsTest::SetUp();
        SetEndpointUrl(kEndpoint);
        // Names the file without creating it, so each test can choose between a first run and
        // stored visit data.
        m_prefsPath = Env().DataHome() + "/tessel_installer_prefs.ini";
    }

    void TearDown() override
    {
        // Pending preference entries are written while the temporary home still exists.
        m_strategy.reset();
        // Users go before what they use: the environment was given a plain pointer to the
        // preferences, so they are released after it.
        m_env.reset();
        m_prefs.reset();
        AnalyticsTest::TearDown();
    }

    // The environment over the preferences file; written beforehand when given.
    void Make(const std::string& fileText = std::string())
    {
        // Empty text writes no file, which stands for a first run.
        if (!fileText.empty())
        {
            // ASSERT_TRUE leaves the enclosing function with a plain return, so Make has to return
            // void.
            ASSERT_TRUE(tessel_test::WriteFile(m_prefsPath, fileText));
        }
        m_prefs.reset(new ApplicationFilePreferences(m_prefsPath));
        // The first three arguments come back in the URL as utmac, utmhn and utmp. The shared
        // pointer keeps the provider alive, while the preferences remain owned by the fixture.
        m_env.reset(new CampaignEnvironment(
            "UA-00000000-1", "www.velmomobile.com", "/",
            wxSharedPtr<IApplicationUserAgent>(CreateApplicationUserAgent("tessel_installer", "0.6.5")),
            m_prefs.get()));
        m_strategy.reset(new GoogleAnalyticsUrlGifStrategy(m_env.get()));
    }

    std::string EventUrl(const EventRequestType& event)
    {
        // The null second argument means there is no page, so utmp falls back to the environment's
        // path. The bytes are copied into the result before the temporary buffer goes away.
        return std::string(m_strategy->BuildEventUrl(&event, nullptr).utf8_str());
    }

    std::string m_prefsPath;
    std::unique_ptr<ApplicationFilePreferences> m_prefs;
    std::unique_ptr<CampaignEnvironment> m_env;
    std::unique_ptr<GoogleAnalyticsUrlGifStrategy> m_strategy;
};

// The arguments are category, action, domain, label and value. The empty domain keeps the hash at
// its present value, and the empty value leaves out the "8(value)9(...)" part.
const EventRequestType kInstalled("Core Operations", "HTTP Tessel installed", "", "0.6.5", "");

} // namespace

// A null safe set keeps "/" but encodes "*", "(" and ")". A space becomes %20, and a real plus
// becomes %2b, so the two stay distinct. Encoding goes by byte with lower-case hex digits: the
// two-byte UTF-8 letter gives %c3%bc. The \xff case needs bytes treated as unsigned, or sign
// extension would spoil the digits.
TEST(UrlEncodeTest, KeepsUnreservedAndSafeCharactersAndEncodesEveryOtherByte)
{
    const struct
    {
        const char* bytes;
        const char* safe;
        const char* encoded;
    } cases[] = {
        {"azAZ09-._~/", nullptr, "azAZ09-._~/"},
        {"a b+c", nullptr, "a%20b%2bc"},
        {"*()", nullptr, "%2a%28%29"},
        {"5(Core Operations*x*0.6.5)", "*_()", "5(Core%20Operations*x*0.6.5)"},
        {"=;+|", ".()", "%3d%3b%2b%7c"},
        {"\xc3\xbc", nullptr, "%c3%bc"},
        {"\x01\x7f\xff", nullptr, "%01%7f%ff"},
        {"", nullptr, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(UrlEncode(c.bytes, c.safe), c.encoded) << c.bytes;
}

// The bytes 12 34 56 80 make 0x12345680, which is 305419904. In the five-byte case the last byte
// is left unread. The "1" used before the first byte is the character, 0x31, so an empty file
// gives 0x31313131.
TEST_F(HitUrlTest, RandomNumbersTakeFourBytesFirstMostSignificant)
{
    const struct
    {
        std::string bytes;
        uint32_t value;
    } cases[] = {
        {std::string("\x12\x34\x56\x80", 4), 305419904u},
        {std::string("\xff\xff\xff\xff\xff", 5), 4294967295u},
        // A read that fails repeats the byte before it, "1" before the first.
        {std::string("\x12\x34", 2), 0x12343434u},
        {std::string(), 0x31313131u},
    };
    const std::string device = Env().Root() + "/device";
    for (const auto& c : cases)
    {
        ASSERT_TRUE(tessel_test::WriteFile(device, c.bytes));
        EXPECT_EQ(ReadRandom32From(device.c_str()), c.value);
    }
    // A device that cannot be opened gives the number 1, unlike an empty one, which repeats the
    // character "1" four times.
    EXPECT_EQ(ReadRandom32From((Env().Root() + "/no-device").c_str()), 1u);
    EXPECT_TRUE(IsDecimal(std::string(GetRandomNumber().utf8_str())));
}

// Uses no fixture because HitUrlTest's SetUp overrides the endpoint, which would hide the build
// setting. The default is read before the override, so the last check can show that the reset
// brings it back.
TEST(EndpointTest, BuildSettingHostOverPlainHttpUnlessOverridden)
{
    const wxString url = GetEndpointUrl();
    EXPECT_TRUE(url.StartsWith("http://")) << url;
    EXPECT_TRUE(url.EndsWith("/__utm.gif")) << url;
    SetEndpointUrl(kEndpoint);
    EXPECT_EQ(GetEndpointUrl(), kEndpoint);
    ResetEndpointUrl();
    EXPECT_EQ(GetEndpointUrl(), url);
}

// An empty label becomes 0_0_0, while an empty action just leaves nothing between its stars, as in
// "5(c**l)". A value such as 42 adds "8(value)9(42)" after the closing bracket. Parameter names
// are matched with case, so "UTME" gives an empty string.
TEST(EventRequestTest, UtmeTextFromCategoryActionLabelAndValue)
{
    const struct
    {
        EventRequestType event;
        const char* name;
        const char* text;
    } cases[] = {
        {kInstalled, "utme", "5(Core Operations*HTTP Tessel installed*0.6.5)"},
        {EventRequestType("c", "a", "", "", ""), "utme", "5(c*a*0_0_0)"},
        {EventRequestType("c", "a", "", "l", "42"), "utme", "5(c*a*l)8(value)9(42)"},
        {EventRequestType("c", "", "", "l", ""), "utme", "5(c**l)"},
        {kInstalled, "utmt", "event"},
        {kInstalled, "UTME", ""},
        {kInstalled, "utmp", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.event.GetParameter(c.name), c.text) << c.name;
    EXPECT_EQ(kInstalled.GetType(), "event");
    EXPECT_EQ(EventRequestType("c", "a", "example.org", "l", "v").GetDomain(), "example.org");
}

TEST_F(HitUrlTest, EventHitCarriesTheParametersInOrder)
{
    Make("app_instance_id=12345678901\nfirst_visit=1000\nlast_visit=2000\nvisit_count=7\n");
    // Taken before the build, because building turns this current visit into the last visit.
    const std::string current(m_env->GetCurrentVisit().utf8_str());
    const std::string url = EventUrl(kInstalled);

    // Searching backwards from position 0 can match only at the very start, so this is a prefix
    // test.
    ASSERT_EQ(url.rfind(std::string(kEndpoint) + "?", 0), 0u) << url;
    const QueryList query = QueryOf(url);
    // No utmr or utmdt appears here: the referral is empty, and there is no page to give a title.
    const std::vector<std::string> names = {"utmwv", "utmn",  "utmt",   "utme",  "utmhn", "utmipn",
                                            "utmcs", "utmsr", "utmsc",  "utmul", "utmhid", "utmfl",
                                            "utmp",  "utmac", "utmje",  "utmcc", "gaq"};
    EXPECT_EQ(NamesOf(query), names);
    EXPECT_EQ(ValueOf(query, "utmwv"), "4.7.2");
    EXPECT_TRUE(IsDecimal(ValueOf(query, "utmn")));
    EXPECT_EQ(ValueOf(query, "utmt"), "event");
    EXPECT_EQ(ValueOf(query, "utme"), "5(Core%20Operations*HTTP%20Tessel%20installed*0.6.5)");
    EXPECT_EQ(ValueOf(query, "utmhn"), "www.velmomobile.com");
    EXPECT_EQ(ValueOf(query, "utmipn"), "tessel_installer_0.6.5");
    EXPECT_EQ(ValueOf(query, "utmcs"), "UTF-8");
    EXPECT_EQ(ValueOf(query, "utmsr"), "1440x900"); // the test display
    EXPECT_EQ(ValueOf(query, "utmsc"), "24-bit");
    EXPECT_EQ(ValueOf(query, "utmul"), std::string(m_env->GetLanguage().utf8_str()));
    EXPECT_TRUE(IsDecimal(ValueOf(query, "utmhid")));
    EXPECT_EQ(ValueOf(query, "utmfl"), "0");
    EXPECT_EQ(ValueOf(query, "utmp"), "/");
    EXPECT_EQ(ValueOf(query, "utmac"), "UA-00000000-1");
    EXPECT_EQ(ValueOf(query, "utmje"), "0"); // no java on PATH, no JAVA_HOME
    // The __utma fields are hash, visitor id, first, last and current visit, then count. The count
    // is still 7, as stored, because the advance comes after the cookies are made. In the encoded
    // text "=", ";", "+" and "|" turn into %3d, %3b, %2b and %7c, while dots and brackets stay.
    EXPECT_EQ(ValueOf(query, "utmcc"),
              "__utma%3d999.12345678901.1000.2000." + current + ".7%3b%2b"
              "__utmz%3d999.1000.7.1.utmcsr%3d(direct)%7cutmccn%3d(direct)%7cutmcmd%3d(none)%7c"
              "utmctr%3dtessel_installer-Velmo-%3b%2b"
              "__utmb%3d999.1.10." + current + "%3b%2b__utmc%3d999%3b%2b__utmv%3d999.0%3b");
    EXPECT_EQ(ValueOf(query, "gaq"), "1");
    // The URL ends with the value of gaq, with no separator left over.
    EXPECT_EQ(url.back(), '1');
}

TEST_F(HitUrlTest, CookiesWithoutCampaignTermOrReferral)
{
    Make("app_instance_id=12345678901\nfirst_visit=1000\nlast_visit=2000\nvisit_count=7\n");
    // The base environment has no campaign term.
    AbstractAppEnvironmentAnalytics plain("UA-1", "host", "/", wxSharedPtr<IApplicationUserAgent>(),
                                          m_prefs.get());
    GoogleAnalyticsUrlGifStrategy strategy(&plain);
    const std::string current(plain.GetCurrentVisit().utf8_str());
    // BuildCookies gives the text before encoding; BuildEventUrl encodes it for utmcc.
    EXPECT_EQ(std::string(strategy.BuildCookies().utf8_str()),
              "__utma=999.12345678901.1000.2000." + current + ".7;+"
              "__utmz=999.1000.7.1.utmcsr=(direct)|utmccn=(direct)|utmcmd=(none)|"
              "__utmb=999.1.10." + current + ";+__utmc=999;+__utmv=999.0;");
    const QueryList query = QueryOf(strategy.BuildEventUrl(&kInstalled, nullptr));
    // ValueOf answers "<missing>" for a name that is not in the query. The two checks below expect
    // "", so those names are there with nothing after them.
    EXPECT_EQ(ValueOf(query, "utmr"), "<missing>");
    // Without a provider the provider's values are empty.
    EXPECT_EQ(ValueOf(query, "utmipn"), "");
    EXPECT_EQ(ValueOf(query, "utmul"), "");
}

TEST_F(HitUrlTest, EachUrlMovesTheVisitDataOn)
{
    Make();
    const QueryList first = QueryOf(EventUrl(kInstalled));
    // Read after the first build, so it holds what that URL sent as its current visit.
    const std::string firstCurrent(m_env->GetLastVisit().utf8_str());
    const QueryList second = QueryOf(EventUrl(kInstalled));

    EXPECT_NE(ValueOf(first, "utmn"), ValueOf(second, "utmn"));
    EXPECT_NE(ValueOf(first, "utmhid"), ValueOf(second, "utmhid"));
    // __utma: hash.id.first.last.current.count
    const auto fields = [](const QueryList& q) {
        // Cuts the first cookie at its closing %3b, skips the three characters of %3d and splits
        // the rest at the dots. For example, "__utma%3d999.5.1000.2000.3000.7%3b" gives 999, 5,
        // 1000, 2000, 3000 and 7.
        std::vector<std::string> parts;
        std::string cookie = ValueOf(q, "utmcc");
        cookie = cookie.substr(0, cookie.find("%3b"));
        std::stringstream s(cookie.substr(cookie.find("%3d") + 3));
        std::string part;
        while (std::getline(s, part, '.'))
            parts.push_back(part);
        return parts;
    };
    const std::vector<std::string> a = fields(first), b = fields(second);
    // Both sizes are asserted before the checks below index into the vectors.
    ASSERT_EQ(a.size(), 6u);
    ASSERT_EQ(b.size(), 6u);
    EXPECT_EQ(a[5], "1");
    EXPECT_EQ(b[5], "2");
    EXPECT_EQ(a[3], a[4]); // first run: last visit is the current one
    EXPECT_EQ(b[3], a[4]);
    EXPECT_EQ(b[3], firstCurrent);
    EXPECT_EQ(a[1], b[1]); // the visitor id is kept
    // The file holds the count for the next URL: the two URLs sent 1 and 2, so 3 is stored.
    EXPECT_EQ(ReadIniEntries(m_prefsPath)["visit_count"], "3");
}

TEST_F(HitUrlTest, NoEventNoUrlAndNoAdvance)
{
    Make("visit_count=7\n");
    // A null event gives an empty string before anything moves, so the count stays 7 both in
    // memory and in the file.
    EXPECT_EQ(m_strategy->BuildEventUrl(nullptr, nullptr), "");
    EXPECT_EQ(m_env->GetVisitCount(), 7);
    EXPECT_EQ(ReadIniEntries(m_prefsPath)["visit_count"], "7");
    // Gone parameters give no URL either.
    m_env.reset();
    // The strategy outlives its environment here on purpose: it has to notice that the environment
    // is gone and not follow its old pointer.
    EXPECT_EQ(m_strategy->BuildEventUrl(&kInstalled, nullptr), "");
}

TEST_F(HitUrlTest, DomainHashFromThePageOrElseTheEvent)
{
    Make();
    const auto hashOf = [](const QueryList& q) {
        const std::string cookie = ValueOf(q, "utmcc");
        // In "__utma%3d999.123" the %3d stands at 6, so the hash starts at 9 and runs to the dot
        // at 12, giving "999".
        const size_t start = cookie.find("%3d") + 3;
        return cookie.substr(start, cookie.find('.') - start);
    };
    EXPECT_EQ(hashOf(QueryOf(EventUrl(kInstalled))), "999");

    const EventRequestType withDomain("c", "a", "example.org", "l", "");
    // The hash is worked out from the domain, so the same domain gives the same number again. It
    // then stays in use for events without a domain.
    const std::string hash = hashOf(QueryOf(EventUrl(withDomain)));
    EXPECT_TRUE(IsDecimal(hash));
    EXPECT_NE(hash, "999");
    EXPECT_EQ(hashOf(QueryOf(EventUrl(withDomain))), hash);
    // Without a domain the last hash stays.
    EXPECT_EQ(hashOf(QueryOf(EventUrl(kInstalled))), hash);

    const PageRequest page("other.example", "/a b", wxString::FromUTF8("T\xc3\xa9st"));
    // With both given, the page's domain decides the hash and the page supplies title and path,
    // while utmt still comes from the event.
    const QueryList both = QueryOf(m_strategy->BuildEventUrl(&withDomain, &page));
    EXPECT_NE(hashOf(both), hash);
    EXPECT_EQ(ValueOf(both, "utmt"), "event");
    EXPECT_EQ(ValueOf(both, "utmdt"), "T%c3%a9st");
    EXPECT_EQ(ValueOf(both, "utmp"), "/a%20b");
}

TEST_F(HitUrlTest, PageViewHasNoUtmeAndTakesThePageType)
{
    Make();
    m_env->m_referral = "http://ref.example/?q=1";
    const PageRequest page("", "/start", "Start");
    const QueryList query = QueryOf(m_strategy->BuildPageViewUrl(&page));
    const std::vector<std::string> names = {"utmwv", "utmn",  "utmt",  "utmhn", "utmipn", "utmcs",
                                            "utmsr", "utmsc", "utmul", "utmhid", "utmfl", "utmr",
                                            "utmdt", "utmp",  "utmac", "utmje", "utmcc",  "gaq"};
    EXPECT_EQ(NamesOf(query), names);
    EXPECT_EQ(ValueOf(query, "utmt"), "page");
    // The slashes stay, while ":", "?" and "=" become %3a, %3f and %3d, so the referral cannot be
    // mistaken for parameters of the hit URL.
    EXPECT_EQ(ValueOf(query, "utmr"), "http%3a//ref.example/%3fq%3d1");
    EXPECT_EQ(ValueOf(query, "utmdt"), "Start");
    EXPECT_EQ(ValueOf(query, "utmp"), "/start");
}
