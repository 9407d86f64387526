// The start-up sequence of the real application object, run in this process against
// a bundle made for each test; dialogs are answered through the modal hook.
#include "verifier/AppCertVerifier.h"
#include "config/ApplicationConfig.h"
#include "engine/BootstrapContext.h"
#include "app/LogFileTarget.h"
#include "log/LogHelper.h"
#include "RunProgram.h"
#include "TestEnvironment.h"
#include "WxTestSupport.h"
#include "app/bootstrap.h"
#include "platform/MainBundle.h"
#include "platform/OsIdentity.h"
#include "platform/StaticCode.h"

#include <gtest/gtest.h>

#include <wx/datetime.h>
#include <wx/richmsgdlg.h>
#include <wx/snglinst.h>
#include <wx/stdpaths.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <regex>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Opens the state that OnInit leaves in the inherited members, so that a test can tell how far a
// start-up got: after a refused start, a null engine or instance checker shows that the sequence
// stopped before that step.
class StartupApp : public BootstrapApp
{
public:
    // What a test sees of a start-up.
    BootstrapContext* Context() const { return m_context.get(); }
    bool HasTranslationHelper() const { return m_translationHelper.get() != nullptr; }
    bool HasInstanceChecker() const { return m_instanceChecker.get() != nullptr; }
    const wxString& LogFileName() const { return m_logFileName; }
    const wxString& LogFolderMember() const { return m_logFolder; }

    // The toolkit gets raw pointers into the strings of m_args, so both vectors are members and
    // have to outlive the start-up. m_args is replaced first and the pointers are gathered
    // afterwards; changing m_args later without rebuilding m_argv would leave them dangling.
    void SetArguments(std::vector<std::string> args)
    {
        m_args = std::move(args);
        m_argv.clear();
        for (std::string& arg : m_args)
            m_argv.push_back(&arg[0]);
        m_argv.push_back(nullptr);
        // Counted from m_args, as m_argv has the closing null as well: {"tessel-installer", "-d"}
        // gives argc 2 and three pointers.
        argc = static_cast<int>(m_args.size());
        argv.Init(argc, m_argv.data());
    }

    // Undoes what a start-up made, so that the next test starts clean.
    void TearDownStart()
    {
        // The engine goes before the translation helper, because it hands out a pointer to that
        // same helper.
        m_context.reset();
        m_translationHelper.reset();
        // Gives up the single-instance lock, so that the next start in this same process does not
        // meet the lock of the previous one.
        m_instanceChecker.reset();
        m_analytics.reset();
        m_logFolder.clear();
        // LogText() builds its path from this name. If it stayed, a later start that ends before
        // opening a log would be judged by the previous start's file.
        m_logFileName.clear();
        ApplicationConfig::Destroy();
        // SetActiveTarget returns the previous target and leaves its ownership to the caller. The
        // replacement is installed before the old one is deleted, so the toolkit does not keep a
        // pointer to a deleted target.
        delete wxLog::SetActiveTarget(new wxLogStderr());
        // The level is global to the process, and a start raises it to wxLOG_Max.
        wxLog::SetLogLevel(wxLOG_Warning);
    }

private:
    std::vector<std::string> m_args;
    std::vector<char*> m_argv;
};

// The constructor of the object below runs during static initialization, so the factory is
// registered without a call from a test. What the factory returns is what the cast in App() relies
// on.
struct RegisterApp
{
    RegisterApp()
    {
        tessel_test::SetAppFactory([]() -> wxApp* { return new StartupApp(); });
    }
} s_registerApp;

// The cast is unchecked: it holds because the factory above creates a StartupApp, and it needs an
// application object that already exists.
StartupApp& App()
{
    return *static_cast<StartupApp*>(wxTheApp);
}

// Turns each run of spaces, tabs and newlines into one space and drops those at both ends, so "  a
// \n\tb " becomes "a b". Dialog text can then be compared as one sentence, wherever its lines
// break.
std::string Squeeze(const std::string& text)
{
    std::string out;
    for (char c : text)
    {
        const bool space = c == ' ' || c == '\n' || c == '\t';
        // Looks at the output, not at the previous input character: an empty output drops leading
        // space, and a space already written absorbs the rest of a mixed run.
        if (space && (out.empty() || out.back() == ' '))
            continue;
        out += space ? ' ' : c;
    }
    while (!out.empty() && out.back() == ' ')
        out.pop_back();
    return out;
}

// A plain substring search over the whole text; the match need not fill a line or start one.
bool HasLine(const std::string& log, const std::string& part)
{
    return log.find(part) != std::string::npos;
}

// Answers the next dialog and keeps the detailed text of a rich message dialog.
void AnswerKeepingDetail(tessel_test::ModalDialogAnswerer& answerer, int answer, std::string& detail)
{
    // The detailed text is read inside the callback, while the dialog still exists. The string is
    // captured by reference, so it must live until the answer has been used; a dialog of another
    // class leaves it unchanged.
    answerer.QueueAnswer([answer, &detail](wxDialog* dialog, const tessel_test::ModalDialogRecord&) {
        if (auto* rich = dynamic_cast<wxRichMessageDialog*>(dialog))
            detail = rich->GetDetailedText().ToStdString();
        return answer;
    });
}

// The macro has to expand to a string literal, since it is joined to the path by literal
// concatenation.
const char* const kShippedIni = TESSEL_SOURCE_DIR "/resources/cfg/bootstrap.ini";

// Each test's bundle is signed by an identity that the tests trust, made once.
class StartupTest : public tessel_test::TesselTest
{
protected:
    // Makes three signers but puts only the authorities of "good" and "expired" among the anchors.
    // A bundle signed by "other" therefore fails for lack of trust, while one signed by "expired"
    // does have a known authority.
    static void SetUpTestSuite()
    {
        // A writable array is needed, because mkdtemp replaces the XXXXXX in place.
        char pattern[] = "/tmp/tessel-startup-keys-XXXXXX";
        s_keys = ::mkdtemp(pattern);
        const std::string script = std::string(TESSEL_SOURCE_DIR) + "/scripts/make-signing-identity";
        ASSERT_EQ(tessel_test::RunProgram({script, s_keys + "/good"}), 0);
        ASSERT_EQ(tessel_test::RunProgram({script, "--subject", "Somebody Else", s_keys + "/other"}), 0);
        ASSERT_EQ(tessel_test::RunProgram({script, "--expired", s_keys + "/expired"}), 0);
        ASSERT_TRUE(tessel_test::WriteFile(s_keys + "/anchors.pem",
                                           tessel_test::ReadFile(s_keys + "/good/ca.pem") +
                                               tessel_test::ReadFile(s_keys + "/expired/ca.pem")));
    }
    static void TearDownTestSuite() { fs::remove_all(s_keys); }

    // Builds a complete bundle first, then signs it, so the default state of a test is a signed
    // bundle with the shipped configuration and no options. Tests change that state before they
    // call OnInit.
    void SetUp() override
    {
        TesselTest::SetUp();
        // The anchors are a setting of the whole process; TearDown puts this value back.
        m_savedAnchors = platform::GetCodeSigningAnchors();
        platform::SetCodeSigningAnchors(s_keys + "/anchors.pem");
        m_bundle = Env().Root() + "/Test Installer.app";
        fs::create_directories(m_bundle + "/Contents/Resources/cfg");
        // The file holds four bytes: 0x7f, E, L and F. The literal is split because E is also a
        // hexadecimal digit, and in one piece the escape would swallow it.
        ASSERT_TRUE(tessel_test::WriteFile(m_bundle + "/Contents/MacOS/tessel-installer", "\x7f" "ELF"));
        ASSERT_TRUE(tessel_test::WriteFile(m_bundle + "/Contents/Info.plist", "<plist/>"));
        ASSERT_TRUE(platform::PinMainBundleRoot(m_bundle));
        WriteIni(tessel_test::ReadFile(kShippedIni));
        ASSERT_EQ(Sign("good"), 0);
        App().SetArguments({"tessel-installer"});
    }

    // The base class comes last, so the application is torn down while the test's environment
    // still stands, in the reverse of the order in SetUp.
    void TearDown() override
    {
        // OperatingSystemCheck leaves its last made-up system in place; resetting it here also
        // covers a test that stops early.
        platform::ResetOsIdentity();
        platform::SetCodeSigningAnchors(m_savedAnchors);
        App().TearDownStart();
        TesselTest::TearDown();
    }

    // The identity is the name of a folder under s_keys: "good", "other" or "expired". The bundle
    // is signed in place, so a later call changes the signer, and the script's exit status is
    // returned, 0 meaning success.
    int Sign(const std::string& identity)
    {
        const std::string dir = s_keys + "/" + identity;
        return tessel_test::RunProgram({std::string(TESSEL_SOURCE_DIR) + "/scripts/sign-bundle",
                                        "--cert", dir + "/signer.pem", "--key",
                                        dir + "/signer.key", m_bundle});
    }

    // A failed ASSERT returns from this function only. The calling test is marked as failed but
    // goes on with its next line.
    void WriteIni(const std::string& text)
    {
        ASSERT_TRUE(tessel_test::WriteFile(m_bundle + "/Contents/Resources/cfg/bootstrap.ini", text));
    }

    // Spelled out instead of asked of the application, so that comparing it with GetLogFolder()
    // proves something.
    std::string LogFolder()
    {
        // The vendor data home follows XDG_DATA_HOME, as the run state does.
        return Env().DataHome() + "/Velmo/Tessel Installer/logs/bootstrap_ti_installer";
    }

    // Flushes first, so that lines still held by the log target are in the file. Call it before
    // TearDownStart(), which clears the file name used here.
    std::string LogText()
    {
        wxLog::FlushActive();
        return tessel_test::ReadFile(LogFolder() + "/" + App().LogFileName().ToStdString());
    }

    std::string m_bundle;
    std::string m_savedAnchors;
    static std::string s_keys;
};
std::string StartupTest::s_keys;

TEST_F(StartupTest, StartsWithLogFileEngineAndServices)
{
    // A dialog that nobody expects would be answered with Cancel and recorded, and the check of
    // the empty records then reports it.
    tessel_test::ModalDialogAnswerer answerer(wxID_CANCEL);
    ASSERT_TRUE(App().OnInit());
    EXPECT_TRUE(answerer.Records().empty());

    ASSERT_TRUE(App().Context());
    EXPECT_TRUE(App().HasTranslationHelper());
    EXPECT_EQ(App().Context()->GetTranslationHelper(), App().GetTranslationHelper())
        << "steps reach the application's helper through the engine";
    EXPECT_TRUE(App().HasInstanceChecker());
    EXPECT_EQ(App().GetAppName(), "tessel_installer");
    EXPECT_EQ(App().GetVendorName(), "Velmo");
    EXPECT_EQ(ApplicationConfig::GetVersion(), "0.6.5");
    EXPECT_EQ(App().LogFolderMember(), wxString(LogFolder()));
    EXPECT_EQ(App().GetLogFolder(), wxString(LogFolder()));

    const std::string name = App().LogFileName().ToStdString();
    // Matches the whole name, such as 2026_01_02__03_04_05_bootstrap.log. A name with a counter,
    // as given when the second is already taken, would not match.
    EXPECT_TRUE(std::regex_match(name, std::regex(R"(\d{4}_\d{2}_\d{2}__\d{2}_\d{2}_\d{2}_bootstrap\.log)")))
        << name;
    const std::string log = LogText();
    const std::regex stamp(R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}: )");
    std::vector<std::string> lines;
    size_t start = 0;
    // Splits at newlines: the condition stores the position found, and the next search starts one
    // past it. Text after the last newline is left out.
    for (size_t end; (end = log.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(log.substr(start, end - start));
    ASSERT_GE(lines.size(), 4u) << log;
    // match_continuous ties the match to the start of the line, but lets any text follow the
    // stamp.
    for (const std::string& line : lines)
        EXPECT_TRUE(std::regex_search(line, stamp, std::regex_constants::match_continuous)) << line;
    // 21 characters are skipped for the stamp: 10 for the date, a space, 8 for the time, a colon
    // and a space.
    EXPECT_EQ(lines[0].substr(21), "[bootstrap] > ################################");
    EXPECT_EQ(lines[1].substr(21), "[bootstrap] > log started");
    EXPECT_EQ(lines[2].substr(21), "[bootstrap] .. OnInit --> Initializing Tessel Installer version: 0.6.5");
    EXPECT_EQ(lines[3].substr(21), "[bootstrap] > Running Bootstrap from: 'tessel-installer'");
    EXPECT_TRUE(HasLine(log, "Initialize ConnectionManager"));
    EXPECT_FALSE(HasLine(log, "-->> begin")) << "trace lines go to standard error";
    EXPECT_EQ(wxLog::GetLogLevel(), static_cast<wxLogLevel>(wxLOG_Max));
}

// A user never sees an assertion dialog: the release build writes it to the log.
TEST_F(StartupTest, AssertionsGoToTheLog)
{
    tessel_test::ModalDialogAnswerer answerer(wxID_CANCEL);
    ASSERT_TRUE(App().OnInit());
    // The handler is called directly, so the test does not depend on whether assertion macros are
    // compiled in.
    App().OnAssertFailure(L"src/Some.cpp", 12, L"Func", L"x != 0", L"bad x");
    EXPECT_TRUE(answerer.Records().empty());
    EXPECT_TRUE(HasLine(LogText(), "[bootstrap] > assertion \"x != 0\" failed in Func at src/Some.cpp:12: bad x"));
}

TEST_F(StartupTest, CommandLine)
{
    struct Case
    {
        std::vector<std::string> args;
        bool starts;
    } cases[] = {
        {{"tessel-installer", "-d"}, true},
        {{"tessel-installer", "--delete"}, true},
        {{"tessel-installer", "--help"}, false},
        {{"tessel-installer", "--no-such-switch"}, false},
        {{"tessel-installer", "-x"}, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.args.back());
        tessel_test::ModalDialogAnswerer answerer(wxID_OK);
        // TearDownStart() leaves the arguments alone, so each case sets its own.
        App().SetArguments(c.args);
        EXPECT_EQ(App().OnInit(), c.starts);
        EXPECT_EQ(App().Context() != nullptr, c.starts);
        // The error line has to appear exactly when the start fails; the refused cases also show
        // that the log is already open when the command line is judged.
        EXPECT_EQ(HasLine(LogText(), "wxApp::OnInit() returned error"), !c.starts);
        App().TearDownStart();
    }
}

TEST_F(StartupTest, ConfigurationThatCannotBeUsed)
{
    struct Case
    {
        const char* name;
        const char* ini; // null: no file
        const char* detail;
    } cases[] = {
        {"missing", nullptr, "Configuration file cannot be found in"},
        {"group missing", "[vendor]\n[assets]\n[bootstrap]\n",
         "Could not find group '/packages/' in the configuration."},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Takes away the file from SetUp or from the previous case, so that a null ini really
        // means no file. Removing a file that is absent is not an error.
        fs::remove(m_bundle + "/Contents/Resources/cfg/bootstrap.ini");
        if (c.ini)
            WriteIni(c.ini);
        // Declared before the answerer, whose queued callback refers to it: locals are destroyed
        // in reverse order, so the string outlives the callback.
        std::string detail;
        tessel_test::ModalDialogAnswerer answerer;
        AnswerKeepingDetail(answerer, wxID_OK, detail);
        EXPECT_FALSE(App().OnInit());
        // Fatal on purpose: the lines below index the first record, which does not exist if no
        // dialog was shown.
        ASSERT_EQ(answerer.Records().size(), 1u);
        EXPECT_EQ(answerer.Records()[0].caption, "Tessel Installer");
        EXPECT_EQ(answerer.Records()[0].text, "Application error.\nCannot read internal configuration file.");
        EXPECT_EQ(answerer.Records()[0].buttons, std::vector<std::string>{"OK"});
        EXPECT_TRUE(HasLine(detail, c.detail)) << detail;
        EXPECT_FALSE(App().Context());
        EXPECT_FALSE(fs::exists(LogFolder())) << "nothing is logged before the log file";
        App().TearDownStart();
    }
}

TEST_F(StartupTest, NamesFallBackToTheExecutableAndVelmo)
{
    WriteIni("[vendor]\nvendor_data_home=.local/share/Velmo/Tessel Installer\n[assets]\n"
             "[bootstrap]\nbootstrap_app_name=\n[packages]\n");
    tessel_test::ModalDialogAnswerer answerer;
    ASSERT_TRUE(App().OnInit());
    // The name of the running test program without folder and extension, and not that of the
    // executable inside the test bundle.
    const wxString exe = wxFileName(wxStandardPaths::Get().GetExecutablePath()).GetName();
    EXPECT_EQ(App().GetAppName(), exe);
    EXPECT_EQ(ApplicationConfig::GetAppName(), exe);
    EXPECT_EQ(App().GetVendorName(), "Velmo");
    EXPECT_EQ(ApplicationConfig::GetVendorName(), "Velmo");
    // The status path is made of the two fallback names, not of the folder given as
    // vendor_data_home.
    EXPECT_EQ(App().Context()->GetStatusFilePath(),
              wxString(Env().DataHome()) + "/Velmo/" + exe + "/bootstrap.xml");
}

TEST_F(StartupTest, OperatingSystemCheck)
{
    // The macOS rows sit around the limit: 10.6 is refused and 10.7 starts. 10.15 would fail if
    // versions were compared as text, and 11.0 would fail if the minor number were compared
    // without regard to the major one.
    struct Case
    {
        const char* name;
        wxOperatingSystemId family;
        int major, minor;
        bool starts;
        bool unsupportedLine;
    } cases[] = {
        {"macOS 10.6", wxOS_MAC_OSX_DARWIN, 10, 6, false, false},
        {"macOS 10.7", wxOS_MAC_OSX_DARWIN, 10, 7, true, false},
        {"macOS 10.15", wxOS_MAC_OSX_DARWIN, 10, 15, true, false},
        {"macOS 11.0", wxOS_MAC_OSX_DARWIN, 11, 0, true, false},
        {"macOS 9.9", wxOS_MAC_OS, 9, 9, false, false},
        {"Windows", wxOS_WINDOWS_NT, 6, 1, true, false},
        {"plain Linux", wxOS_UNIX_LINUX, 6, 1, false, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        platform::OsIdentity os;
        os.family = c.family;
        os.majorVersion = c.major;
        os.minorVersion = c.minor;
        platform::SetOsIdentity(os);
        tessel_test::ModalDialogAnswerer answerer(wxID_CLOSE);
        EXPECT_EQ(App().OnInit(), c.starts);
        EXPECT_EQ(answerer.Records().size(), c.starts ? 0u : 1u);
        // The count above is checked without stopping the test, so an empty record list has to be
        // ruled out again before the first record is read.
        if (!c.starts && !answerer.Records().empty())
        {
            const tessel_test::ModalDialogRecord& record = answerer.Records()[0];
            EXPECT_EQ(record.caption, "Tessel Installer");
            // The message is broken into lines, so it is compared with its white space squeezed.
            const std::string text = Squeeze(record.text);
            EXPECT_TRUE(HasLine(text, "Tessel Installer is not compatible with the current version "
                                      "of your operating system. Please, upgrade your computer's "
                                      "operating system or use another computer."))
                << text;
            EXPECT_TRUE(HasLine(text, "For more information, please visit")) << text;
            EXPECT_FALSE(App().Context());
            EXPECT_FALSE(App().HasInstanceChecker()) << "the check comes before the lock";
        }
        // Only the plain Linux row expects this line; the refused macOS rows show the dialog
        // without it. Finding it also means that the log is opened before the system is checked.
        EXPECT_EQ(HasLine(LogText(), "Unsupported operating system detected"), c.unsupportedLine);
        App().TearDownStart();
    }
}

// Calls the question itself, without a start-up. Yes is the one answer that lets the program run:
// No and Cancel both refuse. The expired result has wording of its own, while the other three
// share one message.
TEST_F(StartupTest, SignatureWarning)
{
    struct Case
    {
        int result;
        int answer;
        bool runs;
        const char* message;
    } cases[] = {
        {CERT_NOT_SIGNED, wxID_YES, true, "Publisher cannot be verified"},
        {CERT_NOT_SIGNED, wxID_NO, false, "Publisher cannot be verified"},
        {CERT_NOT_TRUSTED, wxID_YES, true, "Publisher cannot be verified"},
        {CERT_NOT_TRUSTED, wxID_CANCEL, false, "Publisher cannot be verified"},
        {CERT_ERROR, wxID_NO, false, "Publisher cannot be verified"},
        {CERT_EXPIRED, wxID_NO, false, "The identity used to sign the executable is no longer valid"},
        {CERT_EXPIRED, wxID_YES, true, "The identity used to sign the executable is no longer valid"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.result << " answered " << c.answer);
        std::string detail;
        tessel_test::ModalDialogAnswerer answerer;
        AnswerKeepingDetail(answerer, c.answer, detail);
        EXPECT_EQ(AcceptUnverifiedSignature(c.result, "why it failed"), c.runs);
        ASSERT_EQ(answerer.Records().size(), 1u);
        EXPECT_EQ(answerer.Records()[0].caption, "Tessel Installer");
        EXPECT_EQ(answerer.Records()[0].text,
                  std::string(c.message) + "\nAre you sure you want to run this software?");
        // The extra parentheses keep the comma of the list from splitting the macro's arguments.
        EXPECT_EQ(answerer.Records()[0].buttons, (std::vector<std::string>{"Yes", "No"}));
        EXPECT_EQ(detail, "why it failed");
    }
}

// The installer's own bundle is checked; a bundle that does not verify asks the user.
TEST_F(StartupTest, OwnSignatureIsChecked)
{
    struct Case
    {
        const char* name;
        // The lambdas return void because ASSERT_EQ needs that. A failure inside one ends the
        // lambda, not the test.
        std::function<void()> prepare;
        int answer;
        bool starts;
        bool asked;
        const char* detail;
    } cases[] = {
        {"signed", [] {}, wxID_NO, true, false, ""},
        {"unsigned, yes", [&] { fs::remove_all(m_bundle + "/Contents/_CodeSignature"); }, wxID_YES,
         true, true, ""},
        {"unsigned, no", [&] { fs::remove_all(m_bundle + "/Contents/_CodeSignature"); }, wxID_NO,
         false, true, ""},
        {"untrusted, no", [&] { ASSERT_EQ(Sign("other"), 0); }, wxID_NO, false, true, ""},
        {"untrusted, yes", [&] { ASSERT_EQ(Sign("other"), 0); }, wxID_YES, true, true, ""},
        {"check fails, closed", [&] { ASSERT_EQ(Sign("expired"), 0); }, wxID_CLOSE, false, true,
         "Cannot verify certificate for application 'Test Installer.app'"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The previous case may have removed the signature or signed with another identity, so
        // each one begins from a good signature.
        ASSERT_EQ(Sign("good"), 0);
        c.prepare();
        std::string detail;
        tessel_test::ModalDialogAnswerer answerer;
        // Queued for the signed case too, where the answer is No: if a dialog came up there after
        // all, the start would be refused and the case would fail.
        AnswerKeepingDetail(answerer, c.answer, detail);
        EXPECT_EQ(App().OnInit(), c.starts);
        ASSERT_EQ(answerer.Records().size(), c.asked ? 1u : 0u);
        if (c.asked)
        {
            // The same text is expected for the bundle signed by the expired identity, not the
            // wording that SignatureWarning expects for CERT_EXPIRED; that case is told apart by
            // its detail.
            EXPECT_EQ(answerer.Records()[0].text,
                      "Publisher cannot be verified\nAre you sure you want to run this software?");
            EXPECT_TRUE(HasLine(detail, c.detail)) << detail;
        }
        EXPECT_EQ(App().HasInstanceChecker(), c.starts) << "the signature comes before the lock";
        App().TearDownStart();
    }
}

// Another process that holds the single-instance lock, until destroyed.
class RunningInstance
{
public:
    // Starts the lock holder with its standard input and output on two pipes, then blocks until it
    // reports or its output ends. If exec fails, the child exits, the read returns nothing and
    // Locked() stays false.
    explicit RunningInstance(const char* name)
    {
        int in[2], out[2];
        // Returning here leaves the members at their defaults, so Locked() is false and the
        // destructor has nothing to close or wait for.
        if (::pipe(in) != 0 || ::pipe(out) != 0)
            return;
        // The child closes its copies of the parent's pipe ends. If it kept the writing end of its
        // own input, closing that end in the parent would not give it an end of file.
        m_pid = ::fork();
        if (m_pid == 0)
        {
            ::dup2(in[0], 0);
            ::dup2(out[1], 1);
            ::close(in[1]);
            ::close(out[0]);
            // execv takes pointers to non-const characters but does not change the strings; the
            // list must end with a null.
            char* const args[] = {const_cast<char*>(TESSEL_LOCK_HOLDER), const_cast<char*>(name),
                                  nullptr};
            ::execv(TESSEL_LOCK_HOLDER, args);
            ::_exit(127);
        }
        ::close(in[0]);
        ::close(out[1]);
        m_stdin = in[1];
        // Zero-filled and read with one byte to spare, so the text is terminated whatever arrives.
        char buf[16] = {};
        m_locked = ::read(out[0], buf, sizeof(buf) - 1) > 0 && std::string(buf) == "locked\n";
        ::close(out[0]);
    }
    ~RunningInstance()
    {
        // The input is closed before waiting, as that is the sign for the child to end; the other
        // way round the wait could last forever.
        if (m_stdin >= 0)
            ::close(m_stdin);
        if (m_pid > 0)
            ::waitpid(m_pid, nullptr, 0);
    }
    bool Locked() const { return m_locked; }

private:
    pid_t m_pid = -1;
    int m_stdin = -1;
    bool m_locked = false;
};

TEST_F(StartupTest, SecondInstanceIsRefused)
{
    // The lock is found by name, so this has to be the name the application uses, the same one
    // that GetAppName() gives with the shipped configuration.
    RunningInstance first("tessel_installer");
    ASSERT_TRUE(first.Locked());
    tessel_test::ModalDialogAnswerer answerer(wxID_CLOSE);
    EXPECT_FALSE(App().OnInit());
    ASSERT_EQ(answerer.Records().size(), 1u);
    EXPECT_EQ(answerer.Records()[0].caption, "Tessel Installer");
    EXPECT_EQ(answerer.Records()[0].text, "Another program instance is already running, aborting.\n");
    EXPECT_TRUE(HasLine(LogText(), "Another program instance is already running, aborting."));
    EXPECT_FALSE(App().HasInstanceChecker());
    EXPECT_FALSE(App().Context());
}

// Two starts in the same second each keep a log file of their own.
TEST_F(StartupTest, LogFilesOfTheSameSecondAreNeverTruncated)
{
    // No start has run yet in this test, so the folder has to be made by hand.
    fs::create_directories(LogFolder());
    wxString first, second;
    FILE* a = LogFileTarget::OpenNewFile(LogFolder(), "2026_01_02__03_04_05", "_bootstrap.log", first);
    ASSERT_TRUE(a);
    std::fputs("first instance\n", a);
    std::fclose(a);
    // The same second again: the counter goes between the stamp and the ending, which gives
    // ..._04_05_2_bootstrap.log, and the first file keeps its content.
    FILE* b = LogFileTarget::OpenNewFile(LogFolder(), "2026_01_02__03_04_05", "_bootstrap.log", second);
    ASSERT_TRUE(b);
    std::fclose(b);
    EXPECT_EQ(first, "2026_01_02__03_04_05_bootstrap.log");
    EXPECT_EQ(second, "2026_01_02__03_04_05_2_bootstrap.log");
    EXPECT_EQ(tessel_test::ReadFile(LogFolder() + "/" + first.ToStdString()), "first instance\n");

    // The same through a real start: files for this second and the next ones exist.
    const wxDateTime now = wxDateTime::Now();
    std::vector<std::string> taken;
    // Takes the names for now, now + 1 s and now + 2 s, since the start may fall into a later
    // second than the one read above. A slower start would still pass, but without meeting a taken
    // name.
    for (int s = 0; s < 3; ++s)
    {
        const std::string name =
            (now + wxTimeSpan::Seconds(s)).Format("%Y_%m_%d__%H_%M_%S").ToStdString() + "_bootstrap.log";
        ASSERT_TRUE(tessel_test::WriteFile(LogFolder() + "/" + name, "other run\n"));
        taken.push_back(name);
    }
    tessel_test::ModalDialogAnswerer answerer;
    ASSERT_TRUE(App().OnInit());
    for (const std::string& name : taken)
    {
        EXPECT_NE(App().LogFileName().ToStdString(), name);
        EXPECT_EQ(tessel_test::ReadFile(LogFolder() + "/" + name), "other run\n");
    }
    EXPECT_TRUE(HasLine(LogText(), "log started"));
}

// A worker's line made before a line of the main thread comes first in the file,
// although the toolkit hands it over only when the main thread is idle.
TEST_F(StartupTest, LinesOfWorkerThreadsKeepTheirOrder)
{
    fs::create_directories(LogFolder());
    wxString name;
    FILE* file = LogFileTarget::OpenNewFile(LogFolder(), "order", ".log", name);
    ASSERT_TRUE(file);
    wxLog::SetLogLevel(wxLOG_Max);
    wxLog::SetTimestamp("%Y-%m-%d %H:%M:%S");
    // The stream is handed to the target, so it is not closed here as in the test above.
    delete wxLog::SetActiveTarget(new LogFileTarget(file));
    std::thread worker([] { LogFuncSimple().LogSimple("worker", wxLOG_Info, "made on the worker"); });
    // Joined before the main thread logs, so that the worker's line is certain to be the earlier
    // one.
    worker.join();
    LogFuncSimple().LogSimple("main", wxLOG_Info, "made on the main thread afterwards");
    wxLog::FlushActive();
    delete wxLog::SetActiveTarget(new wxLogStderr());

    const std::string text = tessel_test::ReadFile(LogFolder() + "/" + name.ToStdString());
    const size_t workerLine = text.find("[worker] > made on the worker");
    const size_t mainLine = text.find("[main] > made on the main thread afterwards");
    ASSERT_NE(workerLine, std::string::npos) << text;
    // Needed before the comparison: npos is the largest value, so a missing main line would
    // otherwise count as coming after the worker's.
    ASSERT_NE(mainLine, std::string::npos) << text;
    EXPECT_LT(workerLine, mainLine) << text;
}

TEST_F(StartupTest, AnalyticsSwitchedOnGivesATracker)
{
    std::string ini = tessel_test::ReadFile(kShippedIni);
    const std::string off = "bootstrap_use_ga=false";
    // Makes sure that the shipped file has the switch off in this spelling; with no match, the
    // replace below would throw.
    ASSERT_NE(ini.find(off), std::string::npos);
    // The value is written in capitals, which has to count as switched on as well.
    WriteIni(ini.replace(ini.find(off), off.size(), "bootstrap_use_ga=TRUE"));
    tessel_test::ModalDialogAnswerer answerer;
    ASSERT_TRUE(App().OnInit());
    EXPECT_FALSE(HasLine(LogText(), "Google Analytics cannot be initialized"));
    EXPECT_NE(App().GetAnalyticsTracker(), nullptr);
}

// Temporary files of a replacement killed half-way go at the next start.
TEST_F(StartupTest, UnfinishedReplacementsAreRemovedAtStart)
{
    // A child that has ended and been waited for gives a process id that no longer belongs to a
    // running process. Without the wait it would remain as a zombie, whose id still exists.
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    ASSERT_EQ(::waitpid(child, nullptr, 0), child);
    const std::string gone = "." + std::to_string(child) + ".0.tmp";
    // The parent of the test program is still running, so its id stands for a replacement in
    // progress.
    const std::string running = "." + std::to_string(::getppid()) + ".0.tmp";
    const std::vector<std::string> stale = {
        Env().ConfigHome() + "/.com.example.plist" + gone,
        Env().ConfigHome() + "/autostart/.velmomobile.agent.desktop" + gone,
        Env().Home() + "/Library/LaunchAgents/.velmomobile.agent.plist" + gone,
        Env().DataHome() + "/Velmo/tessel_installer/.bootstrap.xml" + gone,
    };
    // Lies in the same folder and has the same base name as the first stale file, so only the
    // process id decides which of the two goes.
    const std::string kept = Env().ConfigHome() + "/.com.example.plist" + running;
    for (const std::string& file : stale)
        ASSERT_TRUE(tessel_test::WriteFile(file, "half"));
    ASSERT_TRUE(tessel_test::WriteFile(kept, "being written"));
    tessel_test::ModalDialogAnswerer answerer;
    ASSERT_TRUE(App().OnInit());
    for (const std::string& file : stale)
        EXPECT_FALSE(fs::exists(file)) << file;
    EXPECT_TRUE(fs::exists(kept));
}

TEST_F(StartupTest, StartGoesOnWithoutALogFile)
{
    // A file where the log folder's parent should be.
    ASSERT_TRUE(tessel_test::WriteFile(Env().DataHome() + "/Velmo/Tessel Installer/logs", "x"));
    tessel_test::ModalDialogAnswerer answerer;
    EXPECT_TRUE(App().OnInit());
    EXPECT_TRUE(App().Context());
}

} // namespace

namespace {

// The real bundle as a user starts it: every refused start ends with the toolkit's
// status for a failed start-up (-1, seen as 255), never with a signal, and leaves
// nothing in the data and temporary folders.
class RefusedStart : public tessel_test::TesselTest
{
protected:
    // A copy of the built bundle, changed by the case.
    std::string CopyBundle()
    {
        // The path is the same for each case, and copying without an overwrite option fails on
        // files that exist, so the loop removes the copy after each case.
        const std::string copy = Env().Root() + "/Copy Installer.app";
        fs::copy(TESSEL_BUNDLE_DIR, copy, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
        return copy;
    }

    static std::string Executable(const std::string& bundle, const char* name)
    {
        return bundle + "/Contents/MacOS/" + name;
    }

    static std::vector<std::string> Entries(const std::string& folder)
    {
        std::vector<std::string> names;
        // Iterating over a missing folder would throw; here it simply counts as empty.
        if (fs::exists(folder))
            for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder))
                names.push_back(entry.path().string());
        return names;
    }
};

TEST_F(RefusedStart, EndsWithItsStatusAndNoSignal)
{
    const std::string installer = Executable(TESSEL_BUNDLE_DIR, "tessel-installer");
    struct Case
    {
        const char* name;
        // Called when its case runs, not when the table is built, so a bundle is copied only for
        // the case that changes it.
        std::function<std::string()> program; // prepares the case, gives the executable
        std::vector<std::string> args;
        const char* answer;
        int status;
        const char* dialog; // shown before the end; null: not looked at
    } cases[] = {
        {"help", [&] { return installer; }, {"--help"}, "yes", 255, nullptr},
        {"unknown option", [&] { return installer; }, {"--no-such-option"}, "yes", 255, nullptr},
        {"second instance", [&] { return installer; }, {}, "yes", 255,
         "Another program instance is already running, aborting."},
        {"missing configuration",
         [&] {
             const std::string copy = CopyBundle();
             fs::remove(copy + "/Contents/Resources/cfg/bootstrap.ini");
             return Executable(copy, "tessel-installer");
         },
         {}, "yes", 255, "Application error."},
        {"broken configuration",
         [&] {
             const std::string copy = CopyBundle();
             tessel_test::WriteFile(copy + "/Contents/Resources/cfg/bootstrap.ini", "[vendor\nx=\x01\n[assets]\n");
             return Executable(copy, "tessel-installer");
         },
         {}, "yes", 255, "Application error."},
        {"signature refused",
         [&] {
             const std::string copy = CopyBundle();
             fs::remove_all(copy + "/Contents/_CodeSignature");
             return Executable(copy, "tessel-installer");
         },
         {}, "no", 255, "Publisher cannot be verified"},
        {"unsupported system", [] { return Executable(TESSEL_SCRIPTED_BUNDLE, "tessel-scripted"); }, {},
         "yes", 255, "is not compatible with the current version of your operating system"},
        // A run that starts and is declined ends through the exit hook with the main
        // loop's status.
        {"declined", [&] { return installer; }, {}, "no", 0, "Tessel Installer"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::string answers = Env().Root() + "/answers.txt";
        const std::string output = Env().Root() + "/output.txt";
        // Without this, the answers logged by the previous case could satisfy the dialog check of
        // this one.
        fs::remove(answers);
        std::unique_ptr<RunningInstance> first;
        // The case is picked out by its name, so renaming it in the table means changing this line
        // too.
        if (std::string(c.name) == "second instance")
        {
            first.reset(new RunningInstance("tessel_installer"));
            ASSERT_TRUE(first->Locked());
        }
        std::vector<std::string> argv{c.program()};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        const tessel_test::ProgramEnd end = tessel_test::RunProgramWithin(
            argv,
            {{"LD_PRELOAD", TESSEL_ANSWER_LIB}, {"TESSEL_ANSWER", c.answer}, {"TESSEL_ANSWER_LOG", answers},
             {"TESSEL_SCRIPT_OS", "unsupported"}},
            output, 120);
        // Ends the lock holder before the checks and the next case, which must not meet its lock.
        first.reset();
        const std::string shown = tessel_test::ReadFile(answers);
        EXPECT_FALSE(end.timedOut) << tessel_test::ReadFile(output);
        EXPECT_EQ(end.signal, 0) << tessel_test::ReadFile(output);
        // An exit status keeps only the low 8 bits, so -1 arrives here as 255.
        EXPECT_EQ(end.status, c.status) << tessel_test::ReadFile(output);
        if (c.dialog)
        {
            EXPECT_TRUE(HasLine(shown, c.dialog)) << shown;
        }
        // The log files stay in the vendor data home, which is in the data folder too.
        const std::string vendorHome = Env().DataHome() + "/Velmo/Tessel Installer";
        std::vector<std::string> left;
        // Passes over the Velmo folder, the vendor data home and every path that begins with its
        // logs folder; rfind with position 0 tests for a prefix. Whatever else the run left is
        // collected.
        for (const std::string& entry : Entries(Env().DataHome()))
            if (entry != Env().DataHome() + "/Velmo" && entry.rfind(vendorHome + "/logs", 0) != 0 &&
                entry != vendorHome)
                left.push_back(entry);
        // Compared with an empty list instead of asking empty(), so that a failure prints the
        // paths left over.
        EXPECT_EQ(left, std::vector<std::string>()) << "nothing else left in the data folder";
        EXPECT_EQ(Entries(Env().TempDir()), std::vector<std::string>()) << "nothing left in the temporary folder";
        fs::remove_all(Env().Root() + "/Copy Installer.app");
    }
}

} // namespace
