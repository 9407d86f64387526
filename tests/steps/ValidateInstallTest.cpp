// The install validation: signatures of the installed bundles, checked on a worker
// thread, and the user's answer when one of them cannot be trusted.
#include "steps/BootstrapStepValidateInstall.h"
#include "steps/InstallValidatorThread.h"
#include "engine/StateFactory.h"
#include "StepsFixture.h"
#include "TestEnvironment.h"
#include "dialogs/QenMessageDialog.h"
#include "platform/StaticCode.h"

#include <gtest/gtest.h>

#include <functional>
#include <unistd.h>

using steps_test::MakeBundle;
using steps_test::Report;
using steps_test::SigningKeys;

namespace {

// Runs the validation step alone against bundles signed on the spot. The identities are made once
// for the suite, while the trust anchors are swapped and put back around each test, because they
// are set through free functions and would outlast the fixture.
class ValidateInstallTest : public steps_test::StepsTest
{
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(SigningKeys::Get().Make()); }
    static void TearDownTestSuite() { SigningKeys::Get().Remove(); }

    void SetUp() override
    {
        StepsTest::SetUp();
        StepAlone();
        // Read before the next line replaces them, so that TearDown can restore what was set
        // before the test.
        m_savedAnchors = platform::GetCodeSigningAnchors();
        platform::SetCodeSigningAnchors(SigningKeys::Get().Anchors());
        // Only a path at this point: the folder appears when a test puts something into it.
        m_installed = Env().Home() + "/Applications/Tessel";
        // Needs the engine object, so it has to follow StepAlone.
        Context()->SetApplicationInstalled(1, wxString::FromUTF8(m_installed));
    }
    void TearDown() override
    {
        platform::SetCodeSigningAnchors(m_savedAnchors);
        StepsTest::TearDown();
    }

    int Sign(const std::string& bundle, const char* identity) { return SigningKeys::Get().Sign(bundle, identity); }

    std::string m_installed;
    std::string m_savedAnchors;
};

// Searched for within the dialog text, so the dialog may say more around it.
const char* const kQuestion = "Application is untrusted.\nDo you want to continue the installation?";

TEST_F(ValidateInstallTest, OutcomesForTheInstalledBundles)
{
    // One row per kind of installed folder. The expected log lines carry %INSTALLED% in place of
    // the folder, whose name is known only once the row runs.
    struct Case
    {
        const char* label;
        std::function<void(const std::string&)> install; // fills the installed folder
        int answer;                                      // wxID_NONE: no question expected
        Report expected;
        std::vector<std::string> logged;
    };
    // ASSERT_EQ returns from the function it stands in, so this lambda must return void; a failure
    // leaves the lambda and not the test.
    auto sign = [this](const std::string& bundle, const char* identity) {
        ASSERT_EQ(Sign(bundle, identity), 0) << bundle;
    };
    const Case cases[] = {
        {"one signed bundle",
         [&](const std::string& dir) { sign(MakeBundle(dir + "/Tessel.app"), "good"); },
         wxID_NONE,
         {STATE_VALIDATE_INSTALL, STATE_FINALIZE, STATUS_OK},
         {"Started Validator thread", "Verification finished", "Verification success"}},
        {"an untrusted bundle, then a valid one nested in it",
         [&](const std::string& dir) {
             // The outer bundle comes first in the traversal; the valid inner one is
             // the last result, yet the earlier one still raises the question.
             sign(MakeBundle(dir + "/Tessel.app/Contents/Helpers/Helper.app"), "good");
             MakeBundle(dir + "/Tessel.app");
             // Signed, but with the identity the anchors do not trust, which is a different
             // failure from the missing signature in the next row.
             sign(dir + "/Tessel.app", "other");
         },
         wxID_YES,
         {STATE_VALIDATE_INSTALL, STATE_FINALIZE, STATUS_OK},
         {"Verification success", "File '%INSTALLED%/Tessel.app' certificate is not valid."}},
        {"an unsigned bundle nested in a signed one, answered No",
         [&](const std::string& dir) {
             // Plain.app stays unsigned while the bundle around it gets the trusted signature, so
             // the refusal can only come from the nested one.
             MakeBundle(dir + "/Tessel.app/Contents/Helpers/Plain.app");
             MakeBundle(dir + "/Tessel.app");
             sign(dir + "/Tessel.app", "good");
         },
         wxID_NO,
         {STATE_VALIDATE_INSTALL, STATE_NONE, STATUS_CANCELLED},
         {"Cannot trust the installed package for the file: %INSTALLED%/Tessel.app/Contents/Helpers/Plain.app",
          "Verification unknown error"}},
        {"no bundle at all, answered Yes",
         [](const std::string& dir) { tessel_test::WriteFile(dir + "/readme.txt", "x"); },
         wxID_YES,
         {STATE_VALIDATE_INSTALL, STATE_FINALIZE, STATUS_OK},
         {"No files found", "Verification unknown error"}},
        {"installed folder missing, closed",
         [](const std::string&) {},
         wxID_CLOSE,
         {STATE_VALIDATE_INSTALL, STATE_NONE, STATUS_CANCELLED},
         {"No files found"}},
    };
    int n = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.label);
        // Each row gets a sibling folder of its own, ending in 1 to 5, so no row finds the bundles
        // of another. The fifth is never created, which is what its row is about.
        const std::string dir = m_installed + std::to_string(++n);
        // Sets the flag back to 1 for every row: the third row is refused and leaves it at 0,
        // while the fourth expects 1.
        Context()->SetApplicationInstalled(1, wxString::FromUTF8(dir));
        c.install(dir);
        tessel_test::ScopedLogCapture log;
        // A row that expects no question still gets an answer, Cancel, so that an unexpected
        // dialog is recorded and fails the check below instead of waiting for a user.
        tessel_test::ModalDialogAnswerer answerer(c.answer == wxID_NONE ? wxID_CANCEL : c.answer);
        {
            // The inner block ends the step's life before the log and the dialog records are
            // examined and before the next row starts.
            BootstrapStepValidateInstall step;
            EXPECT_EQ(step.GetStateType(), STATE_VALIDATE_INSTALL);
            const Report report = Execute(step);
            EXPECT_EQ(report.from, c.expected.from);
            EXPECT_EQ(report.next, c.expected.next);
            EXPECT_EQ(report.status, c.expected.status);
            EXPECT_EQ(OpenWindows(), 0u) << "the progress dialog is gone";
        }
        // Taken by value because the placeholder is replaced in place; the table itself is const.
        for (std::string line : c.logged)
        {
            const size_t at = line.find("%INSTALLED%");
            // 11 is the length of %INSTALLED%, both percent signs included.
            if (at != std::string::npos)
                line.replace(at, 11, dir);
            EXPECT_TRUE(tessel_test::Logged(log.Log(), line)) << line;
        }
        if (c.answer == wxID_NONE)
        {
            EXPECT_TRUE(answerer.Records().empty()) << "no question when everything is trusted";
        }
        else
        {
            ASSERT_EQ(answerer.Records().size(), 1u);
            const tessel_test::ModalDialogRecord& question = answerer.Records()[0];
            EXPECT_EQ(question.className, "QenMessageDialog");
            EXPECT_EQ(question.caption, "Tessel Installer");
            EXPECT_NE(question.text.find(kQuestion), std::string::npos) << question.text;
        }
        // Neither 0 nor 1, so a call that leaves the variable untouched fails for both kinds of
        // row.
        int installed = -5;
        Context()->GetApplicationInstalled(installed);
        // Answering Yes keeps the flag at 1 even though the bundle is untrusted; No and Close both
        // set it to 0.
        EXPECT_EQ(installed, c.expected.status == STATUS_CANCELLED ? 0 : 1)
            << "a refusal marks the application as not installed";
    }
}

TEST_F(ValidateInstallTest, FindBundlesByPlatform)
{
    // Makes a bundle only at B.app; A.app is merely a folder on the way to it, with no Info.plist
    // of its own. It is still expected below, so the folder and its name are enough.
    MakeBundle(m_installed + "/A.app/Contents/Frameworks/B.app");
    tessel_test::WriteFile(m_installed + "/tool.exe", "x");
    tessel_test::WriteFile(m_installed + "/sub/lib.dll", "x");
    // Has the right ending but is a regular file, so it would be a third entry if the search went
    // by name alone.
    tessel_test::WriteFile(m_installed + "/file.app", "a file, not a bundle");
    // Links are not followed: what they reach is not part of the installed folder, and
    // a link back up would never end.
    MakeBundle(Env().Root() + "/elsewhere/Outside.app");
    ASSERT_EQ(::symlink((Env().Root() + "/elsewhere").c_str(), (m_installed + "/link").c_str()), 0);
    ASSERT_EQ(::symlink(m_installed.c_str(), (m_installed + "/A.app/Contents/loop").c_str()), 0);
    const wxString root = wxString::FromUTF8(m_installed);

    const wxArrayString mac = InstallValidatorThread::FindBundles(root, PLATFORM_MAC);
    // The exact count also proves the links were left alone: following the first would add
    // Outside.app. It is an ASSERT because the indexing below needs two entries.
    ASSERT_EQ(mac.size(), 2u);
    EXPECT_EQ(mac[0], root + "/A.app") << "a folder comes before its contents";
    EXPECT_EQ(mac[1], root + "/A.app/Contents/Frameworks/B.app");

    const wxArrayString windows = InstallValidatorThread::FindBundles(root, PLATFORM_WINDOWS);
    ASSERT_EQ(windows.size(), 2u);
    EXPECT_EQ(windows[0], root + "/tool.exe") << "programs first, then libraries";
    EXPECT_EQ(windows[1], root + "/sub/lib.dll");

    // An unsupported platform and a missing folder both give an empty list rather than an error;
    // the table above sees the missing folder as "No files found" and a question to the user.
    EXPECT_TRUE(InstallValidatorThread::FindBundles(root, PLATFORM_UNSUPPORTED).empty());
    EXPECT_TRUE(InstallValidatorThread::FindBundles(root + "/missing", PLATFORM_MAC).empty());
}

TEST_F(ValidateInstallTest, RegisteredForStateFive)
{
    std::unique_ptr<BootstrapStateBase> step(BootstrapStateFactory(STATE_VALIDATE_INSTALL));
    ASSERT_TRUE(step);
    EXPECT_EQ(step->GetStateType(), STATE_VALIDATE_INSTALL);
    EXPECT_NE(dynamic_cast<BootstrapStepValidateInstall*>(step.get()), nullptr);
}

} // namespace
