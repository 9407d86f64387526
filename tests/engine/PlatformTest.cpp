#include "BootstrapContext.h"
#include "TestEnvironment.h"
#include "platform/MainBundle.h"
#include "platform/OsIdentity.h"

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

TEST(MainBundle, RootComesFromContentsMacOS)
{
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
