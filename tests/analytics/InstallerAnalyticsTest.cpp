// The installer's analytics: the holder with its preferences file, the account
// defaults, the event texts and the install-result event sent by the application.
#include "AnalyticsTestSupport.h"
#include "ConfigTestSupport.h"
#include "HitServer.h"
#include "WxTestSupport.h"

#include "config/ApplicationConfig.h"
#include "app/GoogleAnalytics.h"
#include "app/InstallerAnalyticsEvent.h"
#include "analytics/AnalyticsEndpoint.h"
#include "analytics/ITracker.h"
#include "app/bootstrap.h"

#include <gtest/gtest.h>

#include <filesystem>

using tessel_test::HitServer;

namespace {

// Gives the tests access to the base application's analytics holder and exit state, and replaces
// its start-up with one that only reports success.
class AnalyticsApp : public BootstrapApp
{
public:
    bool OnInit() override { return true; }
    // Takes ownership of the pointer and deletes the previous holder, whose destruction may also
    // remove its preferences file. Null just drops the current one.
    void UseAnalytics(GoogleAnalytics* analytics) { m_analytics.reset(analytics); }
    // One application object serves several main loop runs, so the exit state left by the previous
    // run has to be cleared before the next.
    void PrepareRun()
    {
        m_exitCode = EXIT_DONE;
        m_exitRequested = false;
    }
};

// The constructor of the static object registers the factory before main runs, so that the test
// support can create this application class.
struct RegisterApp
{
    RegisterApp()
    {
        tessel_test::SetAppFactory([]() -> wxApp* { return new AnalyticsApp(); });
    }
} s_registerApp;

AnalyticsApp& App()
{
    // The cast is valid only because the factory above creates an AnalyticsApp; it must not be
    // used before the application exists.
    return *static_cast<AnalyticsApp*>(wxTheApp);
}

const char* const kIni = "[vendor]\n"
                         "vendor_name=Velmo\n"
                         "vendor_data_home=.local/share/Velmo/Tessel Installer\n"
                         "[bootstrap]\n"
                         "bootstrap_app_name=tessel_installer\n";

class InstallerAnalyticsTest : public ConfigTest
{
protected:
    void SetUp() override
    {
        ConfigTest::SetUp();
        const std::string bin = Env().Root() + "/bin";
        std::filesystem::create_directories(bin);
        Env().Set("PATH", bin);
        Env().Unset("JAVA_HOME");
        // The server must be running before the endpoint is set, because Url() needs the port that
        // Start obtains.
        ASSERT_TRUE(m_server.Start());
        analytics::SetEndpointUrl(m_server.Url("/__utm.gif"));
        Load(kIni);
    }

    void TearDown() override
    {
        // The holder goes first, while the endpoint, the configuration and the test's folders are
        // still in place for its clean-up.
        App().UseAnalytics(nullptr);
        analytics::ResetEndpointUrl();
        ConfigTest::TearDown();
    }

    // Can be called again within a test to change the configuration. Destroy drops the earlier one
    // first, and the version and application name are set after every load because the event label
    // and the product name are checked against them.
    void Load(const std::string& ini)
    {
        ApplicationConfig::Destroy();
        ASSERT_TRUE(LoadIni(ini));
        ApplicationConfig::InitVendorDataHome();
        ApplicationConfig::SetVersion(0, 6, 5);
        ApplicationConfig::SetAppName("tessel_installer");
    }

    // Has to agree with kIni: the two folders are the end of vendor_data_home, and the file name
    // is the application name followed by "_prefs.ini".
    std::string PrefsPath()
    {
        return Env().DataHome() + "/Velmo/Tessel Installer/tessel_installer_prefs.ini";
    }

    // The utme texts of the hits received so far.
    std::vector<std::string> Events() const
    {
        std::vector<std::string> events;
        for (const HitServer::Request& hit : m_server.Hits())
            events.push_back(ValueOf(QueryOf(hit.Target()), "utme"));
        return events;
    }

    HitServer m_server;
};

} // namespace

TEST_F(InstallerAnalyticsTest, HolderSendsTheInstallerEventWithBuiltInAccount)
{
    GoogleAnalytics holder;
    EXPECT_EQ(holder.GetPreferencesPath(), PrefsPath());
    EXPECT_FALSE(holder.IsInitialized());
    EXPECT_EQ(holder.GetTracker(), nullptr);

    // Empty arguments select the built-in account and host name, which the utmac and utmhn checks
    // below expect.
    ASSERT_TRUE(holder.Init("", ""));
    EXPECT_TRUE(holder.IsInitialized());
    analytics::ITracker* tracker = holder.GetTracker();
    ASSERT_NE(tracker, nullptr);
    // A second Init reports success but changes nothing: the tracker stays the same object, and
    // the hit below still carries the first account instead of UA-99-9.
    EXPECT_TRUE(holder.Init("UA-99-9", "other.example"));
    EXPECT_EQ(holder.GetTracker(), tracker);

    EXPECT_TRUE(tracker->TrackEvent(MakeInstallerAnalyticsEvent(false, "install_ok")));
    const std::vector<HitServer::Request> hits = m_server.Hits();
    ASSERT_EQ(hits.size(), 1u);
    const QueryList query = QueryOf(hits[0].Target());
    // The value is compared as sent, so spaces appear as %20. The three parts between asterisks
    // are the category, the action text and the version.
    EXPECT_EQ(ValueOf(query, "utme"), "5(Core%20Operations*HTTP%20Tessel%20installed*0.6.5)");
    EXPECT_EQ(ValueOf(query, "utmac"), "UA-00000000-1");
    EXPECT_EQ(ValueOf(query, "utmhn"), "www.velmomobile.com");
    EXPECT_EQ(ValueOf(query, "utmipn"), "tessel_installer_0.6.5");
    EXPECT_EQ(ValueOf(query, "utmje"), "0");
    const std::string cookies = ValueOf(query, "utmcc");
    EXPECT_NE(cookies.find("%7cutmctr%3dtessel_installer-Velmo-%3b%2b__utmb%3d999."), std::string::npos)
        << cookies;
    const std::string agent = hits[0].Header("User-Agent");
    // rfind with position 0 can match only at the start, which makes this a prefix test.
    EXPECT_EQ(agent.rfind("GoogleAnalytics/1.0 (", 0), 0u) << agent;
    EXPECT_EQ(agent.back(), ')');

    std::map<std::string, std::string> entries = ReadIniEntries(PrefsPath());
    EXPECT_EQ(entries["visit_count"], "2");
    EXPECT_EQ(entries["app_instance_id"].size(), 11u);
}

TEST_F(InstallerAnalyticsTest, ConfiguredIdentifierAndHostName)
{
    GoogleAnalytics holder;
    ASSERT_TRUE(holder.Init("UA-12345-6", "tessel.example"));
    // The flag only picks the HTTPS wording of the event; the hit itself still goes to the plain
    // HTTP test server.
    EXPECT_TRUE(holder.GetTracker()->TrackEvent(MakeInstallerAnalyticsEvent(true, "download_ok")));
    ASSERT_EQ(m_server.Hits().size(), 1u);
    const QueryList query = QueryOf(m_server.Hits()[0].Target());
    EXPECT_EQ(ValueOf(query, "utmac"), "UA-12345-6");
    EXPECT_EQ(ValueOf(query, "utmhn"), "tessel.example");
    EXPECT_EQ(ValueOf(query, "utme"), "5(Core%20Operations*HTTPS%20Tessel%20tool%20downloaded*0.6.5)");
}

TEST_F(InstallerAnalyticsTest, PreferencesFileGoesAtExitUnlessARestartKeepsIt)
{
    // The order matters. The first pass ends with the file removed, so the second starts at a
    // count of 1, stores 2 and keeps the file for the holder created after the loop.
    for (const bool keep : {false, true})
    {
        {
            // The inner block destroys the holder before the file is looked for, since the removal
            // happens on destruction.
            GoogleAnalytics holder;
            ASSERT_TRUE(holder.Init("", ""));
            holder.GetTracker()->TrackEvent(MakeInstallerAnalyticsEvent(false, "install_ok"));
            ASSERT_TRUE(std::filesystem::exists(PrefsPath()));
            if (keep)
                holder.SetRemovePreferencesOnExit(false);
        }
        EXPECT_EQ(std::filesystem::exists(PrefsPath()), keep) << keep;
    }
    // The kept visit data carry on in the next run.
    GoogleAnalytics next;
    ASSERT_TRUE(next.Init("", ""));
    next.GetTracker()->TrackEvent(MakeInstallerAnalyticsEvent(false, "install_ok"));
    // The kept file held 2, and this run's hit raises it to 3. A file left over from the first
    // pass would have led to a higher number.
    EXPECT_EQ(ReadIniEntries(PrefsPath())["visit_count"], "3");
}

TEST_F(InstallerAnalyticsTest, EventTextsFromConfigurationOrBuiltIn)
{
    const struct
    {
        bool https;
        const char* key;
        const char* action;
    } defaults[] = {
        {false, "download_ok", "HTTP Tessel tool downloaded"},
        {false, "download_failed", "HTTP Tessel download failed"},
        {false, "install_ok", "HTTP Tessel installed"},
        {false, "install_failed", "HTTP Tessel installation failed"},
        {true, "download_ok", "HTTPS Tessel tool downloaded"},
        {true, "download_failed", "HTTPS Tessel download failed"},
        {true, "install_ok", "HTTPS Tessel installed"},
        {true, "install_failed", "HTTPS Tessel installation failed"},
    };
    for (const auto& c : defaults)
    {
        // GetParameter returns the text before URL encoding, so it has plain spaces where the hits
        // above show %20.
        EXPECT_EQ(MakeInstallerAnalyticsEvent(c.https, c.key).GetParameter("utme"),
                  wxString::Format("5(Core Operations*%s*0.6.5)", c.action))
            << c.key;
        EXPECT_EQ(DefaultInstallerAnalyticsAction(c.https, c.key), c.action);
    }
    EXPECT_EQ(InstallerAnalyticsActionGroup(true), "/analytics/operations/https/");
    EXPECT_EQ(InstallerAnalyticsActionGroup(false), "/analytics/operations/http/");

    // The category applies to both groups, while the actions are set for HTTP only. An action that
    // is present but empty counts as configured and gives "5(Ops**0.6.5)"; the missing HTTPS
    // action falls back to the built-in text.
    Load(std::string(kIni) + "[analytics/operations]\ncategory=Ops\n"
                             "[analytics/operations/http]\ninstall_ok=\ninstall_failed=Broke\n");
    EXPECT_EQ(MakeInstallerAnalyticsEvent(false, "install_ok").GetParameter("utme"), "5(Ops**0.6.5)");
    EXPECT_EQ(MakeInstallerAnalyticsEvent(false, "install_failed").GetParameter("utme"), "5(Ops*Broke*0.6.5)");
    EXPECT_EQ(MakeInstallerAnalyticsEvent(true, "install_failed").GetParameter("utme"),
              "5(Ops*HTTPS Tessel installation failed*0.6.5)");
}

TEST_F(InstallerAnalyticsTest, FailedRunSendsTheInstallFailedEventOthersSendNothing)
{
    // Not deleted here: UseAnalytics hands it to the application, and the local pointer serves
    // only to compare trackers while the application still holds it.
    GoogleAnalytics* holder = new GoogleAnalytics();
    ASSERT_TRUE(holder->Init("", ""));
    App().UseAnalytics(holder);
    ASSERT_EQ(App().GetAnalyticsTracker(), holder->GetTracker());

    const struct
    {
        int runStatus;
        size_t hits;
    } cases[] = {
        {BootstrapEvent::CANCELLED, 0},
        {BootstrapEvent::DONE, 0},
        {BootstrapEvent::RESTART, 0},
        {BootstrapEvent::STEP_EXECUTION_ERROR, 1},
    };
    for (const auto& c : cases)
    {
        m_server.Clear();
        App().PrepareRun();
        EXPECT_TRUE(tessel_test::RunMainLoopWith([&] {
            BootstrapEvent* event = new BootstrapEvent(nullptr, c.runStatus);
            // The flag is set in all four cases, so the run status alone decides whether a hit is
            // sent.
            event->SetErrorFlag(true);
            // QueueEvent takes ownership of the event, which is why it is allocated with new and
            // never deleted here.
            wxTheApp->QueueEvent(event);
        })) << c.runStatus;
        EXPECT_EQ(m_server.Hits().size(), c.hits) << c.runStatus;
    }
    EXPECT_EQ(Events(), std::vector<std::string>{"5(Core%20Operations*HTTP%20Tessel%20installation%20failed*0.6.5)"});

    // The restart seen above keeps the preferences file when the holder goes.
    App().UseAnalytics(nullptr);
    EXPECT_TRUE(std::filesystem::exists(PrefsPath()));
}

TEST_F(InstallerAnalyticsTest, InstallResultEventOnlyWithAnInitialisedHolder)
{
    // Without a holder the call returns null. The same is expected of a holder on which Init was
    // never called, as that one has no tracker.
    EXPECT_EQ(App().SendInstallResultEvent(true), nullptr);
    App().UseAnalytics(new GoogleAnalytics());
    EXPECT_EQ(App().GetAnalyticsTracker(), nullptr);
    EXPECT_EQ(App().SendInstallResultEvent(true), nullptr);
    // Looks at all requests and not just the hits, so a proxy check without a query would fail the
    // test too.
    EXPECT_TRUE(m_server.Requests().empty());

    GoogleAnalytics* holder = new GoogleAnalytics();
    ASSERT_TRUE(holder->Init("", ""));
    App().UseAnalytics(holder);
    EXPECT_EQ(App().SendInstallResultEvent(true), holder->GetTracker());
    EXPECT_EQ(Events(), std::vector<std::string>{"5(Core%20Operations*HTTP%20Tessel%20installed*0.6.5)"});
    App().UseAnalytics(nullptr);
    // No restart took place here, so dropping the holder removes its preferences file, unlike in
    // the test above.
    EXPECT_FALSE(std::filesystem::exists(PrefsPath()));
}
