/*
 * Checks AppCertVerifier against app bundles that are built, signed and sometimes damaged on the
 * fly. The suite makes its signing identities once, and every test then runs with the anchors path
 * pointed at the suite's own file. A test builds a bundle under the environment's root, signs it
 * with one identity, may alter it, and compares both the result code and the last error text. The
 * anchors path is shared state outside the fixture, so it is saved before each test and put back
 * after it.
 */
#include "verifier/AppCertVerifier.h"
#include "ArchiveFixtures.h"
#include "TestEnvironment.h"
#include "platform/StaticCode.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <unistd.h>

using archive_test::RunProgram;
using tessel_test::ReadFile;
using tessel_test::WriteFile;

namespace {

// Identities made once for the suite with the project's own scripts (openssl).
class CodeSignatureTest : public tessel_test::TesselTest
{
protected:
    static void SetUpTestSuite()
    {
        // mkdtemp fills in the X's in place, so this has to be a writable array and not a pointer
        // to a literal.
        char pattern[] = "/tmp/tessel-signing-XXXXXX";
        s_keys = ::mkdtemp(pattern);
        const std::string script = std::string(TESSEL_SOURCE_DIR) + "/scripts/make-signing-identity";
        ASSERT_EQ(RunProgram({script, s_keys + "/good"}), 0);
        ASSERT_EQ(RunProgram({script, "--expired", s_keys + "/expired"}), 0);
        ASSERT_EQ(RunProgram({script, "--no-code-signing", s_keys + "/mail"}), 0);
        ASSERT_EQ(RunProgram({script, "--subject", "Somebody Else", s_keys + "/other"}), 0);
        // One anchor file trusting the good, expired and mail CAs, but not "other".
        ASSERT_TRUE(WriteFile(s_keys + "/anchors.pem", ReadFile(s_keys + "/good/ca.pem") +
                                                          ReadFile(s_keys + "/expired/ca.pem") +
                                                          ReadFile(s_keys + "/mail/ca.pem")));
    }
    static void TearDownTestSuite() { RunProgram({"rm", "-rf", s_keys}); }

    void SetUp() override
    {
        TesselTest::SetUp();
        m_savedAnchors = platform::GetCodeSigningAnchors();
        platform::SetCodeSigningAnchors(s_keys + "/anchors.pem");
    }
    void TearDown() override
    {
        // gtest runs this even when an assertion ended the test early, so a changed anchors path
        // doesn't leak into the next test.
        platform::SetCodeSigningAnchors(m_savedAnchors);
        TesselTest::TearDown();
    }

    // The name may hold folders: "signed/App.app" gives each case its own directory while the last
    // part, which the error texts quote, stays "App.app".
    std::string MakeBundle(const std::string& name)
    {
        const std::string bundle = Env().Root() + "/" + name;
        WriteFile(bundle + "/Contents/MacOS/app", "#!/bin/sh\n");
        WriteFile(bundle + "/Contents/Info.plist", "<plist/>");
        WriteFile(bundle + "/Contents/Resources/cfg/bootstrap.ini", "[vendor]\n");
        return bundle;
    }

    // Returns the script's exit status, 0 for success. The identity is the name of a folder made
    // in SetUpTestSuite, such as "good".
    int Sign(const std::string& bundle, const std::string& identity)
    {
        const std::string dir = s_keys + "/" + identity;
        return RunProgram({std::string(TESSEL_SOURCE_DIR) + "/scripts/sign-bundle", "--cert",
                           dir + "/signer.pem", "--key", dir + "/signer.key", bundle});
    }

    // Static because SetUpTestSuite runs before any fixture object exists, and all tests share the
    // same keys.
    static std::string s_keys;
    std::string m_savedAnchors;
};
std::string CodeSignatureTest::s_keys;

TEST_F(CodeSignatureTest, ResultsForTheFixtures)
{
    struct Case
    {
        const char* label;
        const char* identity; // empty: not signed
        // Runs after signing, so it damages a finished signature; null leaves the bundle alone.
        std::function<void(const std::string&)> spoil;
        CertVerifyResult expected;
        // Compared as the whole text, not as a fragment; null counts as "".
        const char* errorPart; // in the last error, or "" for an empty one
    };
    const Case cases[] = {
        {"signed", "good", nullptr, CERT_OK, ""},
        {"unsigned", "", nullptr, CERT_NOT_SIGNED, ""},
        {"tampered manifest", "good",
         [](const std::string& b) {
             // The added line changes the manifest after it was signed, while the .p7s beside it
             // stays as it was, so the two no longer match.
             const std::string m = b + "/Contents/_CodeSignature/CodeResources";
             WriteFile(m, ReadFile(m) + "file 0755 00 Contents/MacOS/extra\n");
         },
         CERT_NOT_TRUSTED, nullptr},
        {"untrusted signer", "other", nullptr, CERT_NOT_TRUSTED, nullptr},
        {"not for code signing", "mail", nullptr, CERT_NOT_TRUSTED, nullptr},
        {"garbage signature", "good",
         [](const std::string& b) { WriteFile(b + "/Contents/_CodeSignature/CodeResources.p7s", "garbage"); },
         CERT_NOT_TRUSTED, nullptr},
        {"expired signer", "expired", nullptr, CERT_ERROR,
         "Cannot verify certificate for application 'App.app' The signing identity is not valid at this time. certificate has expired"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.label);
        const std::string bundle = MakeBundle(std::string(c.label) + "/App.app");
        // An empty identity has the terminator as its first character, so signing is skipped.
        if (*c.identity)
        {
            ASSERT_EQ(Sign(bundle, c.identity), 0);
        }
        if (c.spoil)
            c.spoil(bundle);
        // A new verifier for each case, because the error text survives from one Verify call to
        // the next and would blur the comparison.
        AppCertVerifier verifier;
        EXPECT_EQ(verifier.Verify(wxString::FromUTF8(bundle)), c.expected);
        // Not trusted leaves a fresh verifier's empty text as it was.
        EXPECT_EQ(verifier.GetLastError(), wxString::FromUTF8(c.errorPart ? c.errorPart : ""));
    }
}

TEST_F(CodeSignatureTest, LastErrorIsKeptOrEmptiedAsTheCheckEnds)
{
    // One verifier serves the whole test and the order of the calls matters: the missing bundle
    // fills the text first, and the later checks show which outcomes keep it.
    AppCertVerifier verifier;
    const std::string missing = Env().Root() + "/Missing.app";
    EXPECT_EQ(verifier.Verify(wxString::FromUTF8(missing)), CERT_ERROR);
    const wxString missingText =
        "Cannot create static security object for application 'Missing.app'. Error '-67068'.";
    EXPECT_EQ(verifier.GetLastError(), missingText);

    // Not trusted, and unsigned found during the check, leave the text in place.
    const std::string other = MakeBundle("other/App.app");
    ASSERT_EQ(Sign(other, "other"), 0);
    EXPECT_EQ(verifier.Verify(wxString::FromUTF8(other)), CERT_NOT_TRUSTED);
    EXPECT_EQ(verifier.GetLastError(), missingText);
    const std::string half = MakeBundle("half/App.app");
    // Signing and then deleting only the .p7s leaves the manifest behind, unlike a bundle that was
    // never signed. Both give CERT_NOT_SIGNED, and only the last error tells them apart.
    ASSERT_EQ(Sign(half, "good"), 0);
    ::unlink((half + "/Contents/_CodeSignature/CodeResources.p7s").c_str());
    EXPECT_EQ(verifier.Verify(wxString::FromUTF8(half)), CERT_NOT_SIGNED);
    EXPECT_EQ(verifier.GetLastError(), missingText);

    // Unsigned found while making the code object empties it.
    EXPECT_EQ(verifier.Verify(wxString::FromUTF8(MakeBundle("plain/App.app"))), CERT_NOT_SIGNED);
    EXPECT_EQ(verifier.GetLastError(), "");

    EXPECT_EQ(verifier.Verify(""), CERT_ERROR);
    EXPECT_EQ(verifier.GetLastError(), "Invalid aplication path ''");
}

TEST_F(CodeSignatureTest, NonAsciiPathsAndAnchorsFailures)
{
    const std::string bundle = MakeBundle("Ünïcödé folder/Prüfung.app");
    ASSERT_EQ(Sign(bundle, "good"), 0);
    AppCertVerifier verifier;
    // The trailing slash is deliberate: the path must verify with it as well as without.
    EXPECT_EQ(verifier.Verify(wxString::FromUTF8(bundle + "/")), CERT_OK);

    // Nothing creates this file. The same bundle has just passed, so the anchors are what turns
    // the result into CERT_ERROR.
    platform::SetCodeSigningAnchors(Env().Root() + "/no-anchors.pem");
    EXPECT_EQ(verifier.Verify(wxString::FromUTF8(bundle)), CERT_ERROR);
    // Find returns the position of the first match, so 0 means the text starts with this part;
    // whatever follows is left open.
    EXPECT_EQ(verifier.GetLastError().Find("Cannot verify certificate for application 'Prüfung.app' The trust anchors cannot be read."), 0);
}

TEST_F(CodeSignatureTest, TheBuiltInstallerBundleVerifiesWithTheBuiltInAnchors)
{
    // SetUp has already switched to the suite's anchors, so the saved path must go back before
    // verifying.
    platform::SetCodeSigningAnchors(m_savedAnchors);
    AppCertVerifier verifier;
    EXPECT_EQ(verifier.Verify(wxString::FromUTF8(TESSEL_INSTALLER_BUNDLE)), CERT_OK)
        << verifier.GetLastError();
}

} // namespace
