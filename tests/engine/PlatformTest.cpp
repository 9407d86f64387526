/*
 * Checks how the operating system family decides the engine's platform, how the host's identity
 * and memory are read, and how a bundle root is derived from an executable path. The engine takes
 * its platform from a shared identity while a BootstrapContext is being constructed, so a replaced
 * identity must be in place before that and be reset afterwards. Parsers get literal text, while
 * the checks of the host itself expect a Linux machine.
 */
#include "engine/BootstrapContext.h"
#include "TestEnvironment.h"
#include "platform/MainBundle.h"
#include "platform/OsIdentity.h"
#include "platform/SystemMemory.h"

#include <sys/utsname.h>

#include <cstdlib>
#include <fstream>

#include <gtest/gtest.h>

namespace {

TEST(PlatformDecision, OperatingSystemFamiliesMapToPlatforms)
{
    struct Case
    {
        wxOperatingSystemId os;
        int platform;
    } cases[] = {
        {wxOS_MAC_OSX_DARWIN, PLATFORM_MAC},   {wxOS_MAC_OS, PLATFORM_MAC},
        {wxOS_WINDOWS_NT, PLATFORM_WINDOWS},   {wxOS_UNIX_LINUX, PLATFORM_UNSUPPORTED},
        {wxOS_UNIX_FREEBSD, PLATFORM_UNSUPPORTED}, {wxOS_UNKNOWN, PLATFORM_UNSUPPORTED},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.os);
        EXPECT_EQ(BootstrapContext::PlatformFromOsId(c.os), c.platform);

        platform::OsIdentity identity;
        identity.family = c.os;
        platform::SetOsIdentity(identity);
        BootstrapContext context;
        EXPECT_EQ(context.m_platform, c.platform);
        // Without the reset the last row's wxOS_UNKNOWN would stay in force and fail the next
        // test, which reads the host's own identity.
        platform::ResetOsIdentity();
    }
}

TEST(PlatformDecision, LinuxHostReportsTheMacFamilyAndItsRealDescription)
{
    const platform::OsIdentity id = platform::GetOsIdentity();
    EXPECT_EQ(id.family, wxOS_MAC_OSX_DARWIN);
    EXPECT_NE(id.realDescription.Lower().Find("linux"), wxNOT_FOUND) << id.realDescription;
    EXPECT_GT(id.realMajor, 0);
    BootstrapContext context;
    EXPECT_EQ(context.m_platform, PLATFORM_MAC);
}

// The identity comes from the system itself: no program is looked up or run.
TEST(PlatformDecision, HostIdentityNeedsNoProgram)
{
    struct utsname names = {};
    ASSERT_EQ(uname(&names), 0);
    const char* path = std::getenv("PATH");
    // Copied before setenv, which may invalidate the pointer from getenv. PATH is put back before
    // the first check of the result.
    const std::string savedPath = path ? path : "";
    setenv("PATH", "", 1);
    const platform::OsIdentity id = platform::ReadHostOsIdentity();
    setenv("PATH", savedPath.c_str(), 1);
    EXPECT_EQ(id.family, wxOS_MAC_OSX_DARWIN);
    EXPECT_EQ(id.realDescription, wxString::Format("%s %s %s", names.sysname, names.release, names.machine));
    // atoi stops at the first character that is not a digit: a release of "6.1.0" gives 6.
    EXPECT_EQ(id.realMajor, std::atoi(names.release));
    EXPECT_EQ(id.is64Bit, sizeof(void*) == 8);
    std::ifstream release("/etc/os-release");
    if (release)
    {
        EXPECT_FALSE(id.distribution.empty());
    }
}

TEST(PlatformDecision, OsReleaseValues)
{
    // Keys must match whole: VERSION is absent although VERSION_ID begins with it. Values come in
    // double quotes with escaped quotes inside, in single quotes, or bare.
    const std::string text = "NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian \\\"12\\\" (bookworm)\"\n"
                             "ID=debian\nVERSION_ID='12'\nPRETTY_NAME_X=no\n";
    const struct
    {
        const char* key;
        const char* value;
    } cases[] = {{"PRETTY_NAME", "Debian \"12\" (bookworm)"}, {"ID", "debian"}, {"VERSION_ID", "12"},
                 {"NAME", "Debian GNU/Linux"}, {"VERSION", ""}};
    for (const auto& c : cases)
        EXPECT_EQ(platform::OsReleaseValue(text, c.key), c.value) << c.key;
}

// The text counts in kB and the result in bytes: 9000000 kB gives 9216000000, too large for 32
// bits, hence the LL. A missing line or an unreadable number gives -1.
TEST(PlatformDecision, AvailableMemoryIsMemAvailable)
{
    // The page cache counts: MemAvailable, not MemFree.
    EXPECT_EQ(platform::ParseMemAvailable("MemTotal:       16000000 kB\nMemFree:          200000 kB\n"
                                          "MemAvailable:    9000000 kB\nBuffers: 1 kB\n"),
              9000000LL * 1024);
    EXPECT_EQ(platform::ParseMemAvailable("MemTotal: 1 kB\nMemFree: 1 kB\n"), -1);
    EXPECT_EQ(platform::ParseMemAvailable("MemAvailable: x kB\n"), -1);
    EXPECT_GT(platform::GetAvailableMemoryBytes(), 0);
}

TEST(MainBundle, RootComesFromContentsMacOS)
{
    // The root is what precedes /Contents/MacOS/ and the program name. Contents alone is not
    // enough: /a/Contents/bin/x gives an empty root, as does an empty path.
    struct Case
    {
        const char* exe;
        const char* root;
    } cases[] = {
        {"/opt/Tessel Installer.app/Contents/MacOS/tessel-installer", "/opt/Tessel Installer.app"},
        {"/a/b.app/Contents/MacOS/x", "/a/b.app"},
        {"/usr/bin/tessel-installer", ""},
        {"/a/Contents/bin/x", ""},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(platform::BundleRootFromExecutable(c.exe), wxString(c.root)) << c.exe;
}

} // namespace
