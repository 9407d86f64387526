/*
 * Gives each configuration test a pinned bundle folder of its own and destroys ApplicationConfig
 * before and after the test, so no loaded state crosses over. LoadIni writes the ini text and then
 * loads it.
 */
#include "ConfigTestSupport.h"

#include "config/ApplicationConfig.h"
#include "platform/MainBundle.h"

#include <filesystem>

void ConfigTest::SetUp()
{
    TesselTest::SetUp();
    ApplicationConfig::Destroy();
    m_bundle = Env().Root() + "/Test.app";
    std::filesystem::create_directories(m_bundle + "/Contents/Resources/cfg");
    std::filesystem::create_directories(m_bundle + "/Contents/MacOS");
    ASSERT_TRUE(platform::PinMainBundleRoot(m_bundle));
}

void ConfigTest::TearDown()
{
    ApplicationConfig::Destroy();
    TesselTest::TearDown();
}

void ConfigTest::WriteIni(const std::string& text)
{
    ASSERT_TRUE(tessel_test::WriteFile(Resources() + "/cfg/bootstrap.ini", text));
}

bool ConfigTest::LoadIni(const std::string& text, const wxArrayString& required)
{
    WriteIni(text);
    // A relative path is looked up in the resources folder of the pinned bundle.
    return ApplicationConfig::SetAndCheckConfigFile("cfg/bootstrap.ini", required, false);
}

wxArrayString Groups(std::initializer_list<const char*> names)
{
    wxArrayString groups;
    for (const char* name : names)
        groups.push_back(name);
    return groups;
}
