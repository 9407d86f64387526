// The configuration, images and licence texts shipped in the built bundle.
#include "config/ApplicationConfig.h"
#include "ConfigTestSupport.h"
#include "platform/MainBundle.h"

#include <gtest/gtest.h>

#include <wx/filename.h>
#include <wx/image.h>

namespace {

// Each test starts from a freshly loaded copy of the shipped settings, so nothing that one test
// reads or changes reaches the next. TearDown undoes the set-up in reverse order.
class ShippedConfig : public tessel_test::TesselTest
{
protected:
    void SetUp() override
    {
        TesselTest::SetUp();
        // Whatever configuration an earlier test left is dropped first. The bundle root has to be
        // pinned before the load, because the configuration path given below is relative.
        ApplicationConfig::Destroy();
        ASSERT_TRUE(platform::PinMainBundleRoot(TESSEL_BUNDLE_DIR));
        // A fatal assertion here skips the test body, so no test runs on a half-loaded
        // configuration, and the message carries the configuration's own error text. TearDown
        // still runs afterwards.
        ASSERT_TRUE(ApplicationConfig::SetAndCheckConfigFile(
            "cfg/bootstrap.ini", Groups({"/vendor/", "/assets/", "/bootstrap/", "/packages/"})))
            << ApplicationConfig::GetLastError();
    }
    void TearDown() override
    {
        ApplicationConfig::Destroy();
        TesselTest::TearDown();
    }
};

TEST_F(ShippedConfig, EveryKeyTheInstallerReadsIsSet)
{
    // The table is checked with non-fatal expectations, so one run reports every missing key,
    // printed with its group in front, as in "/bootstrap/verify_md5". The same key may stand under
    // two groups, and each pair is looked up on its own.
    const struct
    {
        const char* group;
        const char* key;
    } keys[] = {
        {"/bootstrap/", "bootstrap_status_file_name"},
        {"/bootstrap/", "bootstrap_net_check_uri"},
        {"/bootstrap/", "verify_md5"},
        {"/bootstrap/", "tl_reg_key_name_inst_path"},
        {"/bootstrap/", "tl_reg_key_name_inst_is_installed"},
        {"/packages/", "tl_reg_key_name_inst_path"},
        {"/packages/", "tl_reg_key_name_inst_is_installed"},
        {"/packages/", "tl_install_destination"},
        {"/packages/", "tl_launch_app_name"},
        {"/packages/", "tl_addr_xml_inst_pkg"},
        {"/packages/", "tl_req_min_disk_space"},
        {"/packages/", "tl_req_min_ram_free"},
        {"/packages/", "tl_use_test_build"},
        {"/packages/velmo_sc/", "sc_package_install_local_path"},
        {"/packages/velmo_sc/", "sc_package_remote_url"},
        {"/packages/velmo_sc/", "sc_package_build_url_strategy"},
        {"/packages/velmo_sc/", "sc_package_xml_tag_name_download_url"},
        {"/packages/velmo_sc/", "sc_package_xml_tag_name_md5"},
        {"/packages/links/", "set_start_menu_lnk_folder"},
        {"/analytics/operations/", "category"},
        {"/assets/", "assets_dir"},
    };
    for (const auto& k : keys)
        EXPECT_FALSE(ApplicationConfig::GetValue(k.group, k.key).empty()) << k.group << k.key;

    // Two groups times four keys gives eight settings, so http and https each need the full set of
    // outcomes.
    for (const char* group : {"/analytics/operations/http/", "/analytics/operations/https/"})
        for (const char* key : {"download_ok", "download_failed", "install_ok", "install_failed"})
            EXPECT_FALSE(ApplicationConfig::GetValue(group, key).empty()) << group << key;

    // These settings are read as lists, and a list without elements fails just as an absent key
    // does.
    for (const auto& list : {std::make_pair("/packages/velmo_sc/check/", "sc_executable_name"),
                             std::make_pair("/packages/velmo_sc/check/", "sc_install_paths"),
                             std::make_pair("/packages/links/", "set_perm_for_apps"),
                             std::make_pair("/packages/links/", "set_start_menu_lnk"),
                             std::make_pair("/packages/links/", "set_desktop_lnk"),
                             std::make_pair("/uninstall/", "uninstaller_kill_process"),
                             std::make_pair("/uninstall/", "uninstaller_check_process"),
                             std::make_pair("/uninstall/", "uninstaller_check_ports")})
        EXPECT_FALSE(ApplicationConfig::GetArray(list.first, list.second).empty())
            << list.first << list.second;

    // ToLong accepts a text only if all of it is a number, so "500 MB" would fail where "500"
    // passes. The number itself is not judged, which is why both reads can share one variable.
    long minimum = 0;
    EXPECT_TRUE(ApplicationConfig::GetValue("/packages/", "tl_req_min_disk_space").ToLong(&minimum));
    EXPECT_TRUE(ApplicationConfig::GetValue("/packages/", "tl_req_min_ram_free").ToLong(&minimum));
    // ReadBool and ReadString take the key first and the group second, the reverse of GetValue,
    // GetArray and GetColour.
    EXPECT_TRUE(ApplicationConfig::ReadBool("verify_md5", "/bootstrap/"));
    EXPECT_FALSE(ApplicationConfig::ReadBool("bootstrap_use_ga", "/analytics/"));
}

TEST_F(ShippedConfig, DownloadsUseHttps)
{
    for (const auto& k : {std::make_pair("/packages/", "tl_addr_xml_inst_pkg"),
                          std::make_pair("/packages/velmo_sc/", "sc_package_remote_url"),
                          std::make_pair("/bootstrap/", "bootstrap_net_check_uri")})
        EXPECT_TRUE(ApplicationConfig::GetValue(k.first, k.second).StartsWith("https://"))
            << k.second;
}

TEST_F(ShippedConfig, NamesAndVendorDataHome)
{
    // The configured name must equal the catalogue name that the licence test below looks for as
    // the ".mo" file, so the two have to be renamed together.
    EXPECT_EQ(ApplicationConfig::ReadString("bootstrap_app_name", "/bootstrap/"), TESSEL_CATALOGUE);
    EXPECT_EQ(ApplicationConfig::GetVendorName(), "Velmo");
    EXPECT_FALSE(ApplicationConfig::GetDeviceName().empty());
    // The path is the test's own data home, then the vendor name, then the product folder, so a
    // changed vendor name moves the folder as well.
    EXPECT_EQ(ApplicationConfig::InitVendorDataHome(),
              wxString::FromUTF8(Env().DataHome()) + "/Velmo/Tessel Installer");
}

TEST_F(ShippedConfig, BannerImagesAreLoadablePngs)
{
    // The PNG handler must be registered before LoadFile is asked for that type, or each image
    // would be rejected. wxImage takes ownership of the handler.
    wxImage::AddHandler(new wxPNGHandler());
    for (const char* key : {"image_top_left", "image_top_right"})
    {
        const wxString path = ApplicationConfig::GetAssetPath("/assets/banner/", key);
        // Stopping here reports a missing file as missing, instead of as an image that cannot be
        // decoded.
        ASSERT_TRUE(wxFileName::FileExists(path)) << path;
        wxImage image;
        EXPECT_TRUE(image.LoadFile(path, wxBITMAP_TYPE_PNG)) << path;
        EXPECT_EQ(image.GetHeight(), 48);
        EXPECT_TRUE(image.HasAlpha());
    }
}

TEST_F(ShippedConfig, ThemeColoursAndFonts)
{
    for (const char* group : {"/assets/banner/", "/assets/content/", "/assets/button/left/",
                              "/assets/button/right/"})
    {
        EXPECT_TRUE(ApplicationConfig::GetColour(group, "background_color").IsOk()) << group;
        EXPECT_TRUE(ApplicationConfig::GetColour(group, "text_color").IsOk()) << group;
    }
    // The clicked colours are required of the two buttons only; the banner and the content area
    // have no such state.
    for (const char* group : {"/assets/button/left/", "/assets/button/right/"})
    {
        EXPECT_TRUE(ApplicationConfig::GetColour(group, "background_color_clicked").IsOk());
        EXPECT_TRUE(ApplicationConfig::GetColour(group, "text_color_clicked").IsOk());
    }
    const wxFont* banner = ApplicationConfig::GetFont("/assets/banner/font/");
    // GetFont hands back a pointer, so it is checked before the two lines below dereference it.
    ASSERT_NE(banner, nullptr);
    EXPECT_EQ(banner->GetWeight(), wxFONTWEIGHT_BOLD);
    // The comparison is strict, so a banner font of the default size fails.
    EXPECT_GT(banner->GetPointSize(), ApplicationConfig::GetDefaultFont().GetPointSize());
}

TEST_F(ShippedConfig, EveryCatalogueFolderHasTheLicence)
{
    const wxString resources = platform::GetMainBundleResourcesDir();
    EXPECT_TRUE(wxFileName::FileExists(resources + "/eula.txt"));
    // The licence must exist at the top of the resources and once more in each language folder,
    // next to that language's catalogue: for "de" these are de/eula.txt and the ".mo" file in de.
    for (const char* lang : {"en", "de", "fr"})
    {
        EXPECT_TRUE(wxFileName::FileExists(resources + "/" + lang + "/eula.txt")) << lang;
        EXPECT_TRUE(wxFileName::FileExists(resources + "/" + lang + "/" + TESSEL_CATALOGUE + ".mo"))
            << lang;
    }
}

} // namespace
